// Bundles the page into frontend/dist: one classic script, one style sheet (both with content-hashed
// names) and an index.html that only links them (no inline script or style, so a strict CSP holds).
import { build } from "esbuild";
import { createHash } from "node:crypto";
import { cpSync, existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = dirname(fileURLToPath(import.meta.url));
const out = join(root, "dist");

const result = await build({
  entryPoints: [join(root, "src/main.tsx")],
  bundle: true,
  format: "iife",
  target: ["es2020"],
  minify: true,
  sourcemap: false,
  write: false,
  outdir: out,
  jsx: "automatic",
  jsxImportSource: "preact",
  legalComments: "none",
  logLevel: "warning",
});

const hash = (bytes) => createHash("sha256").update(bytes).digest("hex").slice(0, 10);
let script = null;
let style = null;
for (const file of result.outputFiles) {
  if (file.path.endsWith(".js")) script = file.contents;
  else if (file.path.endsWith(".css")) style = file.contents;
}
if (!script || !style) throw new Error("the bundle lacks its script or its style sheet");

rmSync(out, { recursive: true, force: true });
mkdirSync(join(out, "assets"), { recursive: true });
const scriptName = `assets/index-${hash(script)}.js`;
const styleName = `assets/index-${hash(style)}.css`;
if (existsSync(join(root, "public"))) cpSync(join(root, "public"), out, { recursive: true });
writeFileSync(join(out, scriptName), script);
writeFileSync(join(out, styleName), style);
writeFileSync(
  join(out, "index.html"),
  `<!doctype html>
<html lang="en" data-theme="light">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" type="image/png" href="/logo.png">
<title>Ordanex</title>
<link rel="stylesheet" href="/${styleName}">
<script defer src="/${scriptName}"></script>
</head>
<body>
<div id="root"></div>
</body>
</html>
`,
);
console.log(`built ${scriptName} (${script.length} bytes), ${styleName} (${style.length} bytes)`);
