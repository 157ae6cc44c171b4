import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { applyTheme, normalizeTheme, THEME_IDS, THEMES } from "./theme";
import { installFakeShell } from "../test/fakeShell";

afterEach(() => {
  delete (window as any).webkit;
});

describe("normalizeTheme", () => {
  it.each([
    ["light", "light"],
    ["dark", "dark"],
    ["midnight", "midnight"],
    ["ocean", "ocean"],
    ["forest", "forest"],
    ["", "light"],
    ["Dark", "light"],
    [" dark", "light"],
    ["solarized", "light"],
    [null, "light"],
    [undefined, "light"],
    [7, "light"],
  ])("%j -> %s", (input, theme) => expect(normalizeTheme(input)).toBe(theme));
});

describe("applyTheme", () => {
  it.each([
    ["light", "light"],
    ["dark", "dark"],
    ["midnight", "dark"],
    ["ocean", "dark"],
    ["forest", "dark"],
  ] as const)("%s sets the attribute and asks the %s window theme", async (theme, native) => {
    const shell = installFakeShell({});
    applyTheme(theme);
    expect(document.documentElement.getAttribute("data-theme")).toBe(theme);
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
    expect(shell.callsOf("plugin:window|set_theme")).toEqual([{ theme: native }]);
  });

  it("ignores a failing window theme request and a missing shell", async () => {
    expect(() => applyTheme("ocean")).not.toThrow();
    await new Promise((r) => setTimeout(r, 0));
    expect(document.documentElement.getAttribute("data-theme")).toBe("ocean");
  });
});

describe("theme style sheet", () => {
  const css = readFileSync(join(__dirname, "../styles/themes.css"), "utf8");
  const blocks = new Map<string, string[]>();
  for (const match of css.matchAll(/data-theme="(\w+)"\]\s*\{([^}]*)\}/g)) {
    blocks.set(match[1], [...match[2].matchAll(/^\s*([-\w]+):/gm)].map((m) => m[1]).sort());
  }

  it("defines one block per theme, each with the same variables", () => {
    expect([...blocks.keys()].sort()).toEqual([...THEME_IDS].sort());
    const light = blocks.get("light")!;
    expect(light.length).toBeGreaterThanOrEqual(49);
    for (const id of THEME_IDS) expect(blocks.get(id)).toEqual(light);
  });

  it("falls back to the light colours without an attribute", () => {
    expect(css).toMatch(/:root,\s*:root\[data-theme="light"\]/);
  });

  it("lists the picker entries in theme order", () => {
    expect(THEMES.map((t) => t.id)).toEqual([...THEME_IDS]);
  });
});
