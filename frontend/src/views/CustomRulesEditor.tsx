import { useCallback, useState } from "preact/hooks";
import { Plus, Shield, Trash2, WandSparkles } from "lucide-preact";
import { api as realApi } from "../lib/api";
import type { CategoryDef, CustomRule } from "../lib/types";
import { useToasts } from "../components/Toasts";
import { useLoadedList } from "../lib/useLoadedList";
import { DraftInput, SettingSwitch, Spinner } from "../components/widgets";

export const MATCH_KINDS: ReadonlyArray<{ value: string; label: string }> = [
  { value: "filenameContains", label: "Filename contains" },
  { value: "extensionIs", label: "Extension is" },
  { value: "pathContains", label: "Path contains" },
  { value: "contentContains", label: "Content contains" },
];

function uuidV4(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export function blankRule(): CustomRule {
  return {
    id: uuidV4(),
    name: "",
    enabled: true,
    matchKind: "filenameContains",
    pattern: "",
    categoryId: "documents",
    subcategory: null,
    sensitive: false,
    priority: 0,
  };
}

type RuleApi = Pick<typeof realApi, "listCustomRules" | "upsertCustomRule" | "deleteCustomRule">;

export function CustomRulesEditor({ categories, busy, api = realApi }: { categories: CategoryDef[]; busy: boolean; api?: RuleApi }) {
  const { notify, notifyError } = useToasts();
  const fetchRules = useCallback(() => api.listCustomRules(), [api]);
  const { items: rules, loading, reload: load } = useLoadedList<CustomRule>(fetchRules, "Failed to load rules");
  const [form, setForm] = useState<CustomRule>(blankRule);

  const saveRule = async (rule: CustomRule) => {
    if (rule.name.trim() === "" || rule.pattern.trim() === "") {
      notify("warning", "Rule needs a name and pattern");
      return;
    }
    try {
      await api.upsertCustomRule(rule);
      await load();
      notify("success", "Rule saved");
    } catch (err) {
      notifyError("Failed to save rule", err);
    }
  };

  const addRule = async () => {
    const rule = { ...form, id: "" };
    try {
      await saveRule(rule);
    } finally {
      setForm(blankRule());
    }
  };

  const removeRule = async (id: string) => {
    try {
      await api.deleteCustomRule(id);
      await load();
      notify("info", "Rule deleted");
    } catch (err) {
      notifyError("Failed to delete rule", err);
    }
  };

  if (loading) {
    return (
      <div class="row muted">
        <Spinner size={14} /> Loading rules…
      </div>
    );
  }

  const set = (patch: Partial<CustomRule>) => setForm((f) => ({ ...f, ...patch }));
  const categoryLabel = (id: string) => categories.find((c) => c.id === id)?.label ?? id;
  const kindLabel = (kind: string) => MATCH_KINDS.find((k) => k.value === kind)?.label ?? kind;

  return (
    <div>
      <div class="settings-grid">
        <label class="field">
          <span class="field-label">Rule name</span>
          <input class="input" type="text" aria-label="Rule name" value={form.name} disabled={busy} onInput={(e) => set({ name: (e.currentTarget as HTMLInputElement).value })} />
        </label>
        <label class="field">
          <span class="field-label">Match type</span>
          <select class="select" aria-label="Match type" value={form.matchKind} disabled={busy} onChange={(e) => set({ matchKind: (e.currentTarget as HTMLSelectElement).value })}>
            {MATCH_KINDS.map((k) => (
              <option key={k.value} value={k.value}>
                {k.label}
              </option>
            ))}
          </select>
        </label>
        <label class="field">
          <span class="field-label">Pattern</span>
          <input
            class="input"
            type="text"
            aria-label="Pattern"
            placeholder="e.g. invoice or .pdf"
            value={form.pattern}
            disabled={busy}
            onInput={(e) => set({ pattern: (e.currentTarget as HTMLInputElement).value })}
          />
        </label>
        <label class="field">
          <span class="field-label">Category</span>
          <select class="select" aria-label="Category" value={form.categoryId} disabled={busy} onChange={(e) => set({ categoryId: (e.currentTarget as HTMLSelectElement).value })}>
            {categories.map((c) => (
              <option key={c.id} value={c.id}>
                {c.label}
              </option>
            ))}
          </select>
        </label>
        <label class="field">
          <span class="field-label">Subcategory (optional)</span>
          <DraftInput
            class="input"
            type="text"
            aria-label="Subcategory (optional)"
            value={form.subcategory ?? ""}
            disabled={busy}
            onEdit={(typed) => {
              const value = typed.trim();
              set({ subcategory: value === "" ? null : value });
            }}
          />
        </label>
        <label class="field">
          <span class="field-label">Priority</span>
          <DraftInput
            class="input"
            type="number"
            aria-label="Priority"
            value={String(form.priority)}
            disabled={busy}
            onEdit={(typed) => {
              const value = typed.trim() === "" ? Number.NaN : Number(typed);
              set({ priority: Number.isFinite(value) ? value : 0 });
            }}
          />
        </label>
      </div>
      <div class="row" style={{ marginTop: "12px", gap: "12px" }}>
        <SettingSwitch compact on={form.sensitive} disabled={busy} title="Mark as sensitive" onChange={(on) => set({ sensitive: on })} />
        <button type="button" class="btn btn-sm" disabled={busy} onClick={() => void addRule()}>
          <Plus size={14} /> Add rule
        </button>
      </div>
      {rules.length > 0 ? (
        <div class="stack" style={{ marginTop: "16px" }}>
          {rules.map((rule) => (
            <div class="list-row" key={rule.id} data-testid="rule-row">
              {rule.sensitive ? <Shield size={15} class="warning-text" /> : <WandSparkles size={15} class="accent-text" />}
              <div class="grow">
                <div>
                  <strong>{rule.name}</strong>
                  {!rule.enabled ? (
                    <span class="badge badge-muted" style={{ marginLeft: "8px" }}>
                      Disabled
                    </span>
                  ) : null}
                </div>
                <div class="faint small">{`${kindLabel(rule.matchKind)}: ${rule.pattern} → ${categoryLabel(rule.categoryId)}`}</div>
              </div>
              <button type="button" class="btn btn-sm btn-ghost" disabled={busy} onClick={() => void saveRule({ ...rule, enabled: !rule.enabled })}>
                {rule.enabled ? "Disable" : "Enable"}
              </button>
              <button type="button" class="btn btn-sm btn-ghost" aria-label="Delete rule" title="Delete rule" disabled={busy} onClick={() => void removeRule(rule.id)}>
                <Trash2 size={14} />
              </button>
            </div>
          ))}
        </div>
      ) : null}
    </div>
  );
}
