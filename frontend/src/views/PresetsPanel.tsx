import { useCallback, useState } from "preact/hooks";
import { Bookmark, Plus, Trash2 } from "lucide-preact";
import { api as realApi } from "../lib/api";
import type { AppSettings, SettingsPreset } from "../lib/types";
import { useToasts } from "../components/Toasts";
import { useLoadedList } from "../lib/useLoadedList";
import { Spinner } from "../components/widgets";

type PresetApi = Pick<typeof realApi, "listPresets" | "savePreset" | "applyPreset" | "deletePreset">;

export function PresetsPanel({
  settings,
  busy,
  patchSettings,
  api = realApi,
}: {
  settings: AppSettings;
  busy: boolean;
  patchSettings: (patch: Partial<AppSettings>) => void;
  api?: PresetApi;
}) {
  const { notify, notifyError } = useToasts();
  const fetchPresets = useCallback(() => api.listPresets(), [api]);
  const { items: presets, loading, reload: load } = useLoadedList<SettingsPreset>(fetchPresets, "Failed to load presets");
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");

  const save = async () => {
    if (name.trim() === "") return;
    try {
      await api.savePreset(name.trim(), description.trim());
      setName("");
      setDescription("");
      await load();
      notify("success", "Preset saved");
    } catch (err) {
      notifyError("Failed to save preset", err);
    }
  };

  const apply = async (id: string) => {
    try {
      const record = await api.applyPreset(id);
      patchSettings({ ...record });
      notify("success", "Preset applied");
    } catch (err) {
      notifyError("Failed to apply preset", err);
    }
  };

  const remove = async (id: string) => {
    try {
      await api.deletePreset(id);
      await load();
      notify("info", "Preset deleted");
    } catch (err) {
      notifyError("Failed to delete preset", err);
    }
  };

  return (
    <div>
      <div class="row" style={{ marginBottom: "14px" }}>
        <input
          class="input"
          style={{ maxWidth: "220px" }}
          type="text"
          placeholder="Preset name"
          value={name}
          disabled={busy}
          onInput={(e) => setName((e.currentTarget as HTMLInputElement).value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void save();
            }
          }}
        />
        <input
          class="input"
          style={{ maxWidth: "300px" }}
          type="text"
          placeholder="Description (optional)"
          value={description}
          disabled={busy}
          onInput={(e) => setDescription((e.currentTarget as HTMLInputElement).value)}
        />
        <button type="button" class="btn btn-sm" disabled={busy || name.trim() === ""} onClick={() => void save()}>
          <Plus size={14} /> Save current
        </button>
      </div>
      {loading ? (
        <div class="row muted">
          <Spinner size={14} /> Loading presets…
        </div>
      ) : presets.length === 0 ? (
        <div class="faint small">No presets yet. Save your current settings as a profile for quick switching.</div>
      ) : (
        <div class="stack">
          {presets.map((preset) => (
            <div class="list-row" key={preset.id} data-testid="preset-row">
              <Bookmark size={15} class="accent-text" />
              <div class="grow">
                <div>
                  <strong>{preset.name}</strong>
                  {settings.activePresetId === preset.id ? (
                    <span class="badge badge-muted" style={{ marginLeft: "8px" }}>
                      Active
                    </span>
                  ) : null}
                </div>
                <div class="faint small">{preset.description || "No description"}</div>
              </div>
              <button type="button" class="btn btn-sm" disabled={busy} onClick={() => void apply(preset.id)}>
                Apply
              </button>
              <button
                type="button"
                class="btn btn-sm btn-ghost"
                title="Delete preset"
                aria-label="Delete preset"
                disabled={busy}
                onClick={() => void remove(preset.id)}
              >
                <Trash2 size={14} />
              </button>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
