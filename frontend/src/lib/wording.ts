// Texts of the interface that name a piece of another desktop get the Linux word in its place; nothing
// else in them changes. Every replacement the page makes is listed here.
export const LINUX_WORDING: ReadonlyArray<{ original: string; linux: string }> = [
  { original: "Open in explorer", linux: "Open in file manager" },
  { original: "Organize from Windows right-click menu.", linux: "Organize from file manager's right-click menu." },
];

const table = new Map(LINUX_WORDING.map((entry) => [entry.original, entry.linux]));

/** The text as this build shows it. */
export function linuxText(original: string): string {
  return table.get(original) ?? original;
}
