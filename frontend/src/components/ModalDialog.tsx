import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";

export interface ModalDialogProps {
  open: boolean;
  title: string;
  icon?: ComponentChildren;
  children?: ComponentChildren;
  confirmLabel: string;
  confirmVariant?: "accent" | "success" | "danger";
  cancelLabel?: string;
  busy?: boolean;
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
  onConfirm,
  onCancel,
}: ModalDialogProps) {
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
      <div class="modal" role="dialog" aria-modal="true" aria-label={title} onMouseDown={(event) => event.stopPropagation()}>
        <div class="modal-head">
          {icon}
          <span>{title}</span>
        </div>
        <div class="modal-body">{children}</div>
        <div class="modal-foot">
          <button type="button" class="btn" disabled={busy} onClick={onCancel}>
            {cancelLabel}
          </button>
          <button type="button" class={`btn btn-${confirmVariant}`} disabled={busy} onClick={onConfirm}>
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
