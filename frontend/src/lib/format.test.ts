import { describe, expect, it } from "vitest";
import { fileNameOf, formatBytes, formatCount, formatDate, formatDuration } from "./format";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [-5, "0 B"],
    [Number.NaN, "0 B"],
    [Number.POSITIVE_INFINITY, "0 B"],
    [1, "1 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048576, "1.0 MB"],
    [2.5 * 1024 ** 3, "2.5 GB"],
    [1024 ** 4, "1.0 TB"],
    [5000 * 1024 ** 4, "5000.0 TB"],
  ])("%s -> %s", (bytes, text) => expect(formatBytes(bytes)).toBe(text));
});

describe("formatDuration", () => {
  it.each([
    [0, "0 ms"],
    [850, "850 ms"],
    [999, "999 ms"],
    [1000, "1.0 sec"],
    [12400, "12.4 sec"],
    [59940, "59.9 sec"],
    [60000, "1 min 0 sec"],
    [135000, "2 min 15 sec"],
    [135600, "2 min 16 sec"],
  ])("%s -> %s", (ms, text) => expect(formatDuration(ms)).toBe(text));
});

describe("formatDate", () => {
  it("writes the local date and time in the United States form", () => {
    // Built from local parts so the check holds in any time zone.
    const local = new Date(2024, 2, 15, 14, 5, 0);
    const offset = -local.getTimezoneOffset();
    const sign = offset >= 0 ? "+" : "-";
    const pad = (n: number) => String(Math.abs(n)).padStart(2, "0");
    const text = `2024-03-15T14:05:00${sign}${pad(Math.trunc(offset / 60))}:${pad(offset % 60)}`;
    expect(formatDate(text)).toBe("03/15/2024, 02:05 PM");
  });
  it.each(["", "not a date", "2024-13-45"])("returns %j unchanged", (text) => expect(formatDate(text)).toBe(text));
});

describe("formatCount", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [12345, "12,345"],
    [1204, "1,204"],
    [1234567, "1,234,567"],
  ])("%s -> %s", (n, text) => expect(formatCount(n)).toBe(text));
});

describe("fileNameOf", () => {
  it.each([
    ["/home/u/a.txt", "a.txt"],
    ["/home/u/folder/", "folder"],
    ["C:\\Users\\u\\b.pdf", "b.pdf"],
    ["mixed/sep\\c", "c"],
    ["plain", "plain"],
    ["", ""],
    ["/", "/"],
  ])("%j -> %j", (path, name) => expect(fileNameOf(path)).toBe(name));
});
