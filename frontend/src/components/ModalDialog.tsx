import type { ComponentChildren } from "preact";
import { useEffect, useId, useRef } from "preact/hooks";
import { firstFieldIn, useModalFocus } from "./modalFocus";

export interface ModalDialogProps {
  open: boolean;
  title: string;
  icon?: ComponentChildren;
  children?: ComponentChildren;
  confirmLabel: string;
  confirmVariant?: "accent" | "success" | "danger";
  cancelLabel?: string;
  busy?: boolean;
  /**
   * The button that takes the focus when the dialog opens and has no field: the cancel button where
   * confirming deletes or overwrites something. Defaults to cancel for the danger style, else confirm.
   */
  initialFocus?: "confirm" | "cancel";
  onConfirm: () => void;
  onCancel: () => void;
}

export function ModalDialog({
  open,
  title,
  icon,
  children,
  confirmLabel,
  confirmVariant = "accent",
  cancelLabel = "Cancel",
  busy = false,
  initialFocus = confirmVariant === "danger" ? "cancel" : "confirm",
  onConfirm,
  onCancel,
}: ModalDialogProps) {
  const titleId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);
  const confirmButton = useRef<HTMLButtonElement>(null);
  useModalFocus(open, dialog, () => {
    const button = (initialFocus === "cancel" ? cancelButton : confirmButton).current;
    return firstFieldIn(body.current) ?? (button && !button.disabled ? button : null);
  });

  // The key handler reads the newest props without being installed again on every draw.
  const latest = useRef({ busy, onCancel });
  latest.current = { busy, onCancel };

  useEffect(() => {
    if (!open) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !latest.current.busy) latest.current.onCancel();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open]);

  if (!open) return null;
  return (
    <div
      class="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && !busy) onCancel();
      }}
    >
      <div
        ref={dialog}
        class="modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onMouseDown={(event) => event.stopPropagation()}
      >
        <div class="modal-head">
          {icon}
          <span id={titleId}>{title}</span>
        </div>
        <div class="modal-body" ref={body}>
          {children}
        </div>
        <div class="modal-foot">
          <button ref={cancelButton} type="button" class="btn" disabled={busy} onClick={onCancel}>
            {cancelLabel}
          </button>
          <button ref={confirmButton} type="button" class={`btn btn-${confirmVariant}`} disabled={busy} onClick={onConfirm}>
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
