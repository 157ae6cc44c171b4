import type { RefObject } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";

// Open modal dialogs, oldest first. Only the newest one holds the keyboard; the others wait beneath it.
const openDialogs: HTMLElement[] = [];

/** Whether a modal dialog is open: the window's shortcuts then stay away from the page behind it. */
export function modalDialogOpen(): boolean {
  return openDialogs.length > 0;
}

const closedListeners = new Set<() => void>();

/** Calls `listener` each time the last open modal dialog closes; returns the call that stops it. */
export function onModalDialogsClosed(listener: () => void): () => void {
  closedListeners.add(listener);
  return () => closedListeners.delete(listener);
}

const CANDIDATES = "a[href], button, input, select, textarea, [tabindex]";

/** The controls inside `root` that Tab stops at, in document order. */
export function tabStopsIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(CANDIDATES)].filter(
    (el) =>
      el.tabIndex >= 0 &&
      !(el as HTMLButtonElement).disabled &&
      !(el instanceof HTMLInputElement && el.type === "hidden") &&
      el.closest("[hidden]") === null,
  );
}

/** The first enabled text field, check box or list inside `root`, if it has one. */
export function firstFieldIn(root: HTMLElement | null): HTMLElement | null {
  if (!root) return null;
  return tabStopsIn(root).find((el) => el.tagName === "INPUT" || el.tagName === "SELECT" || el.tagName === "TEXTAREA") ?? null;
}

/**
 * Makes `dialog` hold the keyboard while `open`: focus moves onto what `initialFocus` picks (the dialog
 * itself when it picks nothing), Tab and Shift+Tab go round the dialog's own controls, focus that lands
 * behind it is pulled back, and on close focus returns to the control that had it before, when that
 * control is still in the page. The dialog element needs tabIndex -1 so that it can hold focus itself.
 */
export function useModalFocus(open: boolean, dialog: RefObject<HTMLElement>, initialFocus: () => HTMLElement | null) {
  const pick = useRef(initialFocus);
  pick.current = initialFocus;

  // A layout effect: focus moves before the first paint of the dialog, so no key press of the user
  // can reach the page between the dialog appearing and taking the focus.
  useLayoutEffect(() => {
    const node = dialog.current;
    if (!open || !node) return undefined;
    const before = document.activeElement;
    const opener = before instanceof HTMLElement && before !== document.body && !node.contains(before) ? before : null;
    openDialogs.push(node);
    (pick.current() ?? node).focus();

    const onKeyDown = (event: KeyboardEvent) => {
      // WebKitGTK may report Shift+Tab with the key "Unidentified" (GTK's ISO_Left_Tab): the key's code tells.
      if ((event.key !== "Tab" && event.code !== "Tab") || openDialogs[openDialogs.length - 1] !== node) return;
      // Every Tab is moved here rather than left to the browser: the next stop is then always one of
      // the dialog's own, whatever held the focus when the key came.
      event.preventDefault();
      const stops = tabStopsIn(node);
      if (stops.length === 0) {
        node.focus();
        return;
      }
      const at = stops.indexOf(document.activeElement as HTMLElement);
      const step = event.shiftKey ? -1 : 1;
      const next = at < 0 ? (event.shiftKey ? stops.length - 1 : 0) : (at + step + stops.length) % stops.length;
      stops[next].focus();
    };
    const onFocusIn = (event: FocusEvent) => {
      if (openDialogs[openDialogs.length - 1] !== node) return;
      if (event.target instanceof Node && !node.contains(event.target)) (tabStopsIn(node)[0] ?? node).focus();
    };
    document.addEventListener("keydown", onKeyDown, true);
    document.addEventListener("focusin", onFocusIn);

    return () => {
      document.removeEventListener("keydown", onKeyDown, true);
      document.removeEventListener("focusin", onFocusIn);
      openDialogs.splice(openDialogs.indexOf(node), 1);
      // Focus goes back only when it left with this dialog; a dialog that opened meanwhile keeps it.
      const now = document.activeElement;
      const lost = now === null || now === document.body || node.contains(now);
      if (lost && opener && opener.isConnected) opener.focus();
      if (openDialogs.length === 0) closedListeners.forEach((listener) => listener());
    };
  }, [open]);
}

/**
 * Whether the keyboard has lost its place: nothing holds the focus but the page body, or what held it went
 * away or was disabled (a button that a long operation replaced or disabled while it ran).
 */
export function focusLost(): boolean {
  const el = document.activeElement as HTMLElement | null;
  return !el || el === document.body || !el.isConnected || (el as HTMLButtonElement).disabled === true;
}

/** Focuses the first enabled element that one of `selectors` finds, tried in order; returns whether one took it. */
export function focusFirstOf(selectors: string[], root: ParentNode = document): boolean {
  for (const selector of selectors) {
    const el = root.querySelector<HTMLElement>(selector);
    if (el && !(el as HTMLButtonElement).disabled) {
      el.focus();
      if (document.activeElement === el) return true;
    }
  }
  return false;
}
