// The rules by which the Settings tab turns what the user typed into a setting's value.

/** A number field's value: the text read as a number, or the field's fallback when that gives no number or 0. */
export function numberOrFallback(text: string, fallback: number): number {
  const value = text.trim() === "" ? Number.NaN : Number(text);
  return Number.isFinite(value) && value !== 0 ? value : fallback;
}

export const NUMBER_FALLBACKS = {
  minFilesPerFolder: 1,
  maxDepth: 0,
  minFileSize: 0,
  contentSampleBytes: 16384,
  archiveOlderThanDays: 365,
  watchMinConfidence: 0.75,
} as const;

export type ListField = "skipExtensions" | "excludedDirs" | "skipFilenamePatterns" | "excludedDirPatterns";

/** How a typed entry is cleaned before it joins its list. */
export function normalizeListEntry(field: ListField, typed: string): string {
  const trimmed = typed.trim();
  if (field === "skipExtensions") return (trimmed.startsWith(".") ? trimmed.slice(1) : trimmed).toLowerCase();
  return trimmed;
}

/** The list to save after adding a typed entry, or null when nothing is to be saved. */
export function listWithEntry(field: ListField, list: readonly string[], typed: string): string[] | null {
  const entry = normalizeListEntry(field, typed);
  if (entry === "" || list.includes(entry)) return null;
  return [...list, entry];
}
