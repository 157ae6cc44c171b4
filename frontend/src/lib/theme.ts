// Theme choice: the page's colours follow the root element's data-theme attribute; the window's own
// decorations follow the light or dark native theme.
import { callCommand } from "./api";

export const THEME_IDS = ["light", "dark", "midnight", "ocean", "forest"] as const;
export type ThemeId = (typeof THEME_IDS)[number];
export const DEFAULT_THEME: ThemeId = "light";

export interface ThemeEntry {
  id: ThemeId;
  label: string;
  description: string;
  swatch: [string, string, string];
}

export const THEMES: ThemeEntry[] = [
  { id: "light", label: "Light", description: "Clean and bright", swatch: ["#f4f6fb", "#6366f1", "#e2e8f0"] },
  { id: "dark", label: "Dark", description: "Indigo night mode", swatch: ["#080b14", "#6366f1", "#1e293b"] },
  { id: "midnight", label: "Midnight", description: "Deep blue tones", swatch: ["#050816", "#3b82f6", "#172554"] },
  { id: "ocean", label: "Ocean", description: "Teal and cyan", swatch: ["#041f24", "#14b8a6", "#134e4a"] },
  { id: "forest", label: "Forest", description: "Green and emerald", swatch: ["#071510", "#22c55e", "#14532d"] },
];

export function normalizeTheme(value: unknown): ThemeId {
  return typeof value === "string" && (THEME_IDS as readonly string[]).includes(value) ? (value as ThemeId) : DEFAULT_THEME;
}

export function applyTheme(theme: ThemeId): void {
  document.documentElement.setAttribute("data-theme", theme);
  callCommand("plugin:window|set_theme", { theme: theme === "light" ? "light" : "dark" }).catch(() => undefined);
}
