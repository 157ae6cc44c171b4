// The window's keyboard shortcuts, decided apart from the frame so the table can be checked alone.

export type ShortcutAction = "cancel" | "addFolders" | "analyze" | "help";

export interface ShortcutContext {
  busy: boolean;
  organizeTabActive: boolean;
  /** A modal dialog is open: what would act on the page behind it is swallowed. */
  dialogOpen?: boolean;
}

export interface ShortcutDecision {
  /** Whether the key's default action is suppressed. */
  preventDefault: boolean;
  /** What runs, if anything. */
  action: ShortcutAction | null;
}

const NONE: ShortcutDecision = { preventDefault: false, action: null };

function typedIntoField(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== "string") return false;
  const tag = (target as Element).tagName.toUpperCase();
  return tag === "INPUT" || tag === "TEXTAREA";
}

export function decideShortcut(
  event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "target">,
  context: ShortcutContext,
): ShortcutDecision {
  if (typedIntoField(event.target)) return NONE;
  const command = event.ctrlKey || event.metaKey;
  if (event.key === "Escape") {
    return context.busy ? { preventDefault: true, action: "cancel" } : NONE;
  }
  const held = context.busy || context.dialogOpen === true;
  if ((event.key === "o" || event.key === "O") && command) {
    return { preventDefault: true, action: held ? null : "addFolders" };
  }
  if (event.key === "Enter" && command && context.organizeTabActive) {
    return { preventDefault: true, action: held ? null : "analyze" };
  }
  if (event.key === "?" && !command) return { preventDefault: true, action: context.dialogOpen ? null : "help" };
  return NONE;
}

export const SHORTCUT_LIST: ReadonlyArray<{ keys: string; action: string }> = [
  { keys: "Ctrl + O", action: "Add folder" },
  { keys: "Ctrl + Enter", action: "Analyze folders (Organize tab)" },
  { keys: "Escape", action: "Cancel running operation" },
  { keys: "?", action: "Show this help" },
];
