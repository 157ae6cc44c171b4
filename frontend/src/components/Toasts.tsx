import { createContext } from "preact";
import type { ComponentChildren } from "preact";
import { useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { CircleCheck, CircleX, Info, TriangleAlert, X } from "lucide-preact";
import { QuorvaneError } from "../lib/api";
import { focusLost, tabStopsIn } from "./modalFocus";

export type ToastKind = "success" | "info" | "warning" | "error";

export interface Toast {
  id: number;
  kind: ToastKind;
  title: string;
  message?: string;
  hint?: string;
}

export const TOAST_DURATIONS: Record<ToastKind, number> = {
  success: 4500,
  info: 4500,
  warning: 8000,
  error: 12000,
};

export const MAX_TOASTS = 5;

export interface ToastApi {
  notify: (kind: ToastKind, title: string, message?: string, hint?: string) => void;
  notifyError: (title: string, error: unknown) => void;
}

const ToastContext = createContext<ToastApi | null>(null);

export function useToasts(): ToastApi {
  const value = useContext(ToastContext);
  if (!value) throw new Error("useToasts must be used within ToastProvider");
  return value;
}

// Ids count from 1 for the page's whole life and are never reused.
let nextToastId = 1;

/** For tests only: start the id sequence again. */
export function resetToastIdsForTests(): void {
  nextToastId = 1;
}

const ICONS = { success: CircleCheck, info: Info, warning: TriangleAlert, error: CircleX };

export function ToastProvider({ children }: { children: ComponentChildren }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Map<number, ReturnType<typeof setTimeout>>());
  const stack = useRef<HTMLDivElement>(null);
  // The control that last held the focus outside the toasts, and whether a toast may have taken the focus
  // with it: one that closes (by its button, its time, or the newest five pushing it out) while the focus
  // is on it hands the focus back to that control, so the keyboard never loses its place.
  const outside = useRef<HTMLElement | null>(null);
  const handBack = useRef(false);
  const changeToasts = useCallback((change: (list: Toast[]) => Toast[]) => {
    if (stack.current?.contains(document.activeElement)) handBack.current = true;
    setToasts(change);
  }, []);

  useEffect(() => {
    const onFocusIn = (event: FocusEvent) => {
      const target = event.target;
      if (target instanceof HTMLElement && !stack.current?.contains(target)) outside.current = target;
    };
    document.addEventListener("focusin", onFocusIn);
    return () => document.removeEventListener("focusin", onFocusIn);
  }, []);

  useLayoutEffect(() => {
    if (!handBack.current) return;
    handBack.current = false;
    if (!focusLost()) return;
    const before = outside.current;
    if (before && before.isConnected && !(before as HTMLButtonElement).disabled) before.focus();
    if (!focusLost()) return;
    // That control went too: the next toast's Close, else the tab on show.
    const next = stack.current ? tabStopsIn(stack.current)[0] : undefined;
    (next ?? document.querySelector<HTMLElement>('[aria-current="page"]'))?.focus();
  }, [toasts]);

  const remove = useCallback(
    (id: number) => {
      const timer = timers.current.get(id);
      if (timer !== undefined) clearTimeout(timer);
      timers.current.delete(id);
      changeToasts((list) => list.filter((toast) => toast.id !== id));
    },
    [changeToasts],
  );

  const notify = useCallback(
    (kind: ToastKind, title: string, message?: string, hint?: string) => {
      const id = nextToastId++;
      const toast: Toast = { id, kind, title };
      if (message !== undefined && message !== null) toast.message = message;
      if (hint !== undefined && hint !== null) toast.hint = hint;
      changeToasts((list) => [...list, toast].slice(-MAX_TOASTS));
      timers.current.set(
        id,
        setTimeout(() => remove(id), TOAST_DURATIONS[kind]),
      );
    },
    [remove, changeToasts],
  );

  const notifyError = useCallback(
    (title: string, error: unknown) => {
      if (error instanceof QuorvaneError) {
        if (error.code === "CANCELLED") notify("info", "Operation cancelled");
        else notify("error", title, error.message, error.hint ?? undefined);
      } else if (error instanceof Error) {
        notify("error", title, error.message);
      } else {
        notify("error", title, String(error));
      }
    },
    [notify],
  );

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const value = useMemo(() => ({ notify, notifyError }), [notify, notifyError]);
  return (
    <ToastContext.Provider value={value}>
      {children}
      <div class="toast-stack" aria-live="polite" ref={stack}>
        {toasts.map((toast) => {
          const Icon = ICONS[toast.kind];
          return (
            <div key={toast.id} class={`toast toast-${toast.kind}`} role={toast.kind === "error" ? "alert" : "status"} data-toast-id={toast.id}>
              <Icon size={18} class="toast-icon" />
              <div class="toast-body">
                <div class="toast-title">{toast.title}</div>
                {toast.message ? <div class="toast-message">{toast.message}</div> : null}
                {toast.hint ? <div class="toast-hint">{toast.hint}</div> : null}
              </div>
              <button type="button" class="toast-close" aria-label="Close" onClick={() => remove(toast.id)}>
                <X size={14} />
              </button>
            </div>
          );
        })}
      </div>
    </ToastContext.Provider>
  );
}
