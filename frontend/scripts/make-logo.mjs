// Draws the application logo (public/logo.png): an indigo-to-violet tile with three sorted bars.
// Run once by hand when the logo changes; the PNG is committed.
import { deflateSync } from "node:zlib";
import { writeFileSync } from "node:fs";

const size = 110;
const pixels = Buffer.alloc(size * (size * 4 + 1));
const mix = (a, b, t) => Math.round(a + (b - a) * t);
const bars = [
  { y: 30, w: 56 },
  { y: 50, w: 42 },
  { y: 70, w: 28 },
];
for (let y = 0; y < size; y++) {
  const row = y * (size * 4 + 1);
  pixels[row] = 0;
  for (let x = 0; x < size; x++) {
    const t = (x + y) / (2 * size);
    let [r, g, b] = [mix(0x63, 0x8b, t), mix(0x66, 0x5c, t), mix(0xf1, 0xf6, t)];
    for (const bar of bars) {
      if (y >= bar.y && y < bar.y + 11 && x >= 27 && x < 27 + bar.w) [r, g, b] = [255, 255, 255];
    }
    const o = row + 1 + x * 4;
    pixels[o] = r;
    pixels[o + 1] = g;
    pixels[o + 2] = b;
    pixels[o + 3] = 255;
  }
}
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc = (buf) => {
  let c = 0xffffffff;
  for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, data) => {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type), data]);
  const sum = Buffer.alloc(4);
  sum.writeUInt32BE(crc(body));
  return Buffer.concat([len, body, sum]);
};
const header = Buffer.alloc(13);
header.writeUInt32BE(size, 0);
header.writeUInt32BE(size, 4);
header[8] = 8;
header[9] = 6;
const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk("IHDR", header),
  chunk("IDAT", deflateSync(pixels)),
  chunk("IEND", Buffer.alloc(0)),
]);
writeFileSync(new URL("../public/logo.png", import.meta.url), png);
