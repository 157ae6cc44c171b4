import type { ComponentChildren, JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { FolderOpen, LoaderCircle } from "lucide-preact";

export function Spinner({ size = 16 }: { size?: number }) {
  return <LoaderCircle size={size} class="spin" aria-hidden="true" />;
}

export function StatTile({ label, value, sub }: { label: string; value: ComponentChildren; sub?: string }) {
  return (
    <div class="stat-tile">
      <div class="stat-label">{label}</div>
      <div class="stat-value">{value}</div>
      {sub ? <div class="stat-sub">{sub}</div> : null}
    </div>
  );
}

export function Card({
  icon,
  title,
  subtitle,
  actions,
  children,
  class: extra,
}: {
  icon?: ComponentChildren;
  title: string;
  subtitle?: string;
  actions?: ComponentChildren;
  children?: ComponentChildren;
  class?: string;
}) {
  return (
    <section class={`card ${extra ?? ""}`}>
      <div class="card-head">
        <div class="card-title-block">
          <div class="card-title">
            {icon}
            <span>{title}</span>
          </div>
          {subtitle ? <div class="card-subtitle">{subtitle}</div> : null}
        </div>
        {actions ? <div class="card-actions">{actions}</div> : null}
      </div>
      {children}
    </section>
  );
}

export interface SelectOption {
  value: string;
  label: string;
}

export function SelectField({
  label,
  value,
  options,
  disabled,
  hint,
  onChange,
}: {
  label: string;
  value: string;
  options: SelectOption[];
  disabled?: boolean;
  hint?: string;
  onChange: (value: string) => void;
}) {
  return (
    <label class="field select-field">
      <span class="field-label">{label}</span>
      <select class="select" aria-label={label} value={value} disabled={disabled} onChange={(e) => onChange((e.currentTarget as HTMLSelectElement).value)}>
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
      {hint ? <span class="field-hint">{hint}</span> : null}
    </label>
  );
}

export function SettingSwitch({
  on,
  disabled,
  title,
  hint,
  compact,
  onChange,
}: {
  on: boolean;
  disabled?: boolean;
  title: string;
  hint?: string;
  compact?: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <label class={`switch ${compact ? "switch-compact" : ""} ${disabled ? "switch-disabled" : ""}`}>
      <input
        type="checkbox"
        role="switch"
        checked={on}
        disabled={disabled}
        aria-label={title}
        onChange={(e) => onChange((e.currentTarget as HTMLInputElement).checked)}
      />
      <span class="switch-track" aria-hidden="true" />
      <span class="switch-body">
        <span class="switch-title">{title}</span>
        {hint && !compact ? <span class="switch-hint">{hint}</span> : null}
      </span>
    </label>
  );
}

/**
 * A text or number input that keeps what the user types while it is being edited: a value saved
 * meanwhile (the core's trimmed or clamped reply) never rewrites the text under the caret. `onEdit`
 * runs on every change; `onCommit` when editing ends, on blur or, with `commitOnEnter`, on Enter. Once
 * editing ends the input shows `value` again. A pending edit is also committed when the input goes away.
 */
export function DraftInput({
  value,
  onEdit,
  onCommit,
  commitOnEnter,
  ...attrs
}: {
  value: string;
  onEdit?: (text: string) => void;
  onCommit?: (text: string) => void;
  commitOnEnter?: boolean;
} & Omit<JSX.InputHTMLAttributes<HTMLInputElement>, "value" | "onInput" | "onBlur" | "onKeyDown">) {
  const [draft, setDraftState] = useState<string | null>(null);
  const draftRef = useRef<string | null>(null);
  const commitRef = useRef(onCommit);
  commitRef.current = onCommit;
  const setDraft = (next: string | null) => {
    draftRef.current = next;
    setDraftState(next);
  };
  const finish = () => {
    const text = draftRef.current;
    if (text === null) return;
    setDraft(null);
    commitRef.current?.(text);
  };
  useEffect(
    () => () => {
      if (draftRef.current !== null) commitRef.current?.(draftRef.current);
    },
    [],
  );
  return (
    <input
      {...attrs}
      value={draft ?? value}
      onInput={(e) => {
        const text = (e.currentTarget as HTMLInputElement).value;
        setDraft(text);
        onEdit?.(text);
      }}
      onBlur={finish}
      onKeyDown={(e) => {
        if (commitOnEnter && e.key === "Enter") {
          e.preventDefault();
          finish();
        }
      }}
    />
  );
}

export function InfoRow({ label, value, onReveal }: { label: string; value: string; onReveal?: (path: string) => void }) {
  return (
    <div class="info-row">
      <span class="info-label">{label}</span>
      <span class="info-value mono" title={value}>
        {value}
      </span>
      {onReveal ? (
        <button type="button" class="btn btn-ghost btn-icon" title={`Open ${label}`} aria-label={`Open ${label}`} onClick={() => onReveal(value)}>
          <FolderOpen size={14} />
        </button>
      ) : null}
    </div>
  );
}

export function ProgressBar({ percent }: { percent: number | null }) {
  return (
    <div class="progress-track" role="progressbar" aria-valuenow={percent ?? undefined} aria-valuemin={0} aria-valuemax={100}>
      {percent === null ? (
        <div class="progress-fill progress-indeterminate" />
      ) : (
        <div class="progress-fill" style={{ width: `${percent}%` }} />
      )}
    </div>
  );
}

export function EmptyState({ icon, children }: { icon?: ComponentChildren; children: ComponentChildren }) {
  return (
    <div class="empty-state">
      {icon}
      <div>{children}</div>
    </div>
  );
}
