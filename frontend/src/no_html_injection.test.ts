// Every text that comes from files or the core is rendered as text. This check fails the build's tests
// when a source file reaches for an HTML sink.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const SINKS = [/dangerouslySetInnerHTML/, /\.innerHTML\b/, /\.outerHTML\b/, /insertAdjacentHTML/, /document\.write\(/, /\beval\(/, /new Function\(/];

function sources(dir: string): string[] {
  const out: string[] = [];
  for (const name of readdirSync(dir)) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) out.push(...sources(full));
    else if (/\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name)) out.push(full);
  }
  return out;
}

describe("no HTML sinks in the page sources", () => {
  it("uses none of them", () => {
    const offenders: string[] = [];
    for (const file of sources(join(__dirname))) {
      const text = readFileSync(file, "utf8");
      for (const sink of SINKS) if (sink.test(text)) offenders.push(`${file}: ${sink}`);
    }
    expect(offenders).toEqual([]);
  });
});
