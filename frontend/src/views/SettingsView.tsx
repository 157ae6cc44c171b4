import { useState } from "preact/hooks";
import type { ComponentChildren } from "preact";
import {
  Bookmark,
  Cloud,
  Eye,
  FolderOpen,
  Lock,
  Palette,
  Plus,
  RotateCcw,
  Save,
  Settings as SettingsIcon,
  SlidersVertical,
  WandSparkles,
  X,
} from "lucide-preact";
import { api as realApi, pickFolders as realPickFolders } from "../lib/api";
import { THEMES } from "../lib/theme";
import { linuxText } from "../lib/wording";
import type { AppInfo, AppSettings, CategoryDef } from "../lib/types";
import { useToasts } from "../components/Toasts";
import { DraftInput, InfoRow, SelectField, SettingSwitch } from "../components/widgets";
import { CustomRulesEditor } from "./CustomRulesEditor";
import { PresetsPanel } from "./PresetsPanel";
import { listWithEntry, NUMBER_FALLBACKS, numberOrFallback, type ListField } from "./settingsRules";

export interface SettingsViewProps {
  settings: AppSettings;
  appInfo: AppInfo | null;
  categories: CategoryDef[];
  busy: boolean;
  patchSettings: (patch: Partial<AppSettings>) => void;
  adoptSettings: (patch: Partial<AppSettings>) => void;
  reset: () => void;
  reveal: (path: string) => void;
  api?: typeof realApi;
  pickFolders?: (title: string, multiple: boolean) => Promise<string[] | null>;
}

function SettingsCard({ icon, title, actions, children }: { icon: ComponentChildren; title: string; actions?: ComponentChildren; children: ComponentChildren }) {
  return (
    <section class="card">
      <div class="card-head">
        <div class="card-title">
          {icon}
          <span>{title}</span>
        </div>
        {actions}
      </div>
      {children}
    </section>
  );
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const num = (value: unknown): string => (typeof value === "number" ? String(value) : "");
const list = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : []);

export function SettingsView(props: SettingsViewProps) {
  const { settings: s, appInfo, categories, busy, patchSettings, reveal } = props;
  const api = props.api ?? realApi;
  const pickFolders = props.pickFolders ?? realPickFolders;
  const { notify, notifyError } = useToasts();
  const [typed, setTyped] = useState<Record<ListField, string>>({
    skipExtensions: "",
    excludedDirs: "",
    skipFilenamePatterns: "",
    excludedDirPatterns: "",
  });
  const [password, setPassword] = useState("");
  const [chosenMode, setChosenMode] = useState<string | null>(null);

  const pickInto = async (title: string, apply: (path: string) => void) => {
    try {
      const picked = await pickFolders(title, false);
      if (picked && picked.length > 0) apply(picked[0]);
    } catch (err) {
      notifyError("Failed to select folder", err);
    }
  };

  const numberField = (label: string, field: keyof typeof NUMBER_FALLBACKS, attrs: { min?: number; max?: number; step?: number }, disabled = false) => (
    <label class="field">
      <span class="field-label">{label}</span>
      <DraftInput
        class="input"
        type="number"
        aria-label={label}
        {...attrs}
        value={num(s[field])}
        disabled={busy || disabled}
        commitOnEnter
        onCommit={(typed) => patchSettings({ [field]: numberOrFallback(typed, NUMBER_FALLBACKS[field]) })}
      />
    </label>
  );

  const textField = (label: string, field: string, hint?: ComponentChildren, disabled = false) => (
    <label class="field">
      <span class="field-label">{label}</span>
      <DraftInput
        class="input"
        type="text"
        aria-label={label}
        value={text(s[field])}
        disabled={busy || disabled}
        onEdit={(typed) => patchSettings({ [field]: typed })}
      />
      {hint ? <span class="field-hint">{hint}</span> : null}
    </label>
  );

  const folderField = (label: string, value: unknown, placeholder: string, onPick: () => void, hint?: string) => (
    <label class="field">
      <span class="field-label">{label}</span>
      <div class="input-row">
        <input class="input" type="text" aria-label={label} readOnly value={text(value)} placeholder={placeholder} />
        <button type="button" class="btn btn-icon" aria-label={`Choose ${label}`} title={`Choose ${label}`} disabled={busy} onClick={onPick}>
          <FolderOpen size={15} />
        </button>
      </div>
      {hint ? <span class="field-hint">{hint}</span> : null}
    </label>
  );

  const sw = (title: string, field: string, hint: string, disabled = false) => (
    <SettingSwitch on={!!s[field]} disabled={busy || disabled} title={title} hint={hint} onChange={(on) => patchSettings({ [field]: on })} />
  );

  const listField = (label: string, field: ListField, placeholder: string, tag: (entry: string) => string) => {
    const entries = list(s[field]);
    const add = () => {
      const next = listWithEntry(field, entries, typed[field]);
      if (next) patchSettings({ [field]: next });
      setTyped((t) => ({ ...t, [field]: "" }));
    };
    return (
      <div class="field">
        <span class="field-label">{label}</span>
        <div class="input-row">
          <input
            class="input"
            type="text"
            aria-label={label}
            placeholder={placeholder}
            value={typed[field]}
            disabled={busy}
            onInput={(e) => {
              const value = (e.currentTarget as HTMLInputElement).value;
              setTyped((t) => ({ ...t, [field]: value }));
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                add();
              }
            }}
          />
          <button type="button" class="btn btn-icon" aria-label={`Add to ${label}`} disabled={busy} onClick={add}>
            <Plus size={15} />
          </button>
        </div>
        <div class="tag-list" data-testid={`tags-${field}`}>
          {entries.map((entry) => (
            <span class="tag" key={entry}>
              <span>{tag(entry)}</span>
              <button type="button" aria-label={`Remove ${entry}`} onClick={() => patchSettings({ [field]: entries.filter((e) => e !== entry) })}>
                <X size={11} />
              </button>
            </span>
          ))}
        </div>
      </div>
    );
  };

  const toggleWatch = async (on: boolean) => {
    patchSettings({ watchEnabled: on });
    const folder = text(s.watchFolder);
    try {
      if (on && folder !== "") {
        // Another window of the user may hold the watch: it goes on there, and this one takes it over when
        // that window lets it go.
        const place = await api.startWatchFolder(folder);
        if (place === "elsewhere") notify("info", "The watch runs in the other window");
        else notify("success", "Watch folder started");
      } else {
        await api.stopWatchFolder();
      }
    } catch (err) {
      notifyError("Watch folder failed", err);
    }
  };

  const setVaultPassword = async () => {
    if (password.trim() === "") return;
    try {
      await api.setSensitivePassword(password);
      setPassword("");
      notify("success", "Vault password updated");
      try {
        const fresh = await api.getSettings();
        props.adoptSettings({ sensitivePasswordHash: fresh.sensitivePasswordHash ?? null });
      } catch {
        // The hash is re-read on the next start; the password itself is already in force.
      }
    } catch (err) {
      notifyError("Failed to set password", err);
    }
  };

  const chooseOutputMode = async (mode: string) => {
    if (mode === "custom" && text(s.customOutputDir) === "") {
      // The core refuses a separate destination without a folder: ask for the folder first. The select
      // shows the choice while the picker is open and the stored mode again when it is cancelled.
      setChosenMode(mode);
      await pickInto("Select destination folder", (path) => patchSettings({ customOutputDir: path, outputMode: "custom" }));
      setChosenMode(null);
      return;
    }
    patchSettings({ outputMode: mode });
  };

  return (
    <>
      <SettingsCard icon={<Palette size={17} />} title="Appearance">
        <div class="theme-grid">
          {THEMES.map((theme) => (
            <button
              type="button"
              key={theme.id}
              class={`theme-card ${s.theme === theme.id ? "active" : ""}`}
              data-theme-id={theme.id}
              aria-pressed={s.theme === theme.id}
              disabled={busy}
              onClick={() => patchSettings({ theme: theme.id })}
            >
              <span class="swatch">
                {theme.swatch.map((color) => (
                  <span key={color} style={{ background: color }} />
                ))}
              </span>
              <span class="theme-label">{theme.label}</span>
              <span class="theme-desc">{theme.description}</span>
            </button>
          ))}
        </div>
      </SettingsCard>

      <SettingsCard icon={<FolderOpen size={17} />} title="Destination">
        <div class="settings-grid">
          <SelectField
            label="Where the structure is created"
            value={chosenMode ?? (text(s.outputMode) || "inPlace")}
            disabled={busy}
            options={[
              { value: "inPlace", label: "Inside each source folder" },
              { value: "custom", label: "In a separate folder" },
            ]}
            hint="With the first option, a subfolder is created inside each folder you select."
            onChange={(mode) => void chooseOutputMode(mode)}
          />
          {s.outputMode === "inPlace" || !s.outputMode
            ? textField("Organization folder name", "organizedRootName", "This folder is automatically excluded from future scans.")
            : folderField(
                "Destination folder",
                s.customOutputDir,
                "Not selected",
                () => void pickInto("Select destination folder", (path) => patchSettings({ customOutputDir: path, outputMode: "custom" })),
                "Must be outside the source folders.",
              )}
          <div class="field">
            {numberField("Minimum files per subfolder", "minFilesPerFolder", { min: 1, max: 100 })}
            <span class="field-hint">Subcategories with fewer files are merged into the main category.</span>
          </div>
        </div>
      </SettingsCard>

      <SettingsCard icon={<SlidersVertical size={17} />} title="Scan and analysis">
        <div class="settings-grid">
          {numberField("Maximum subfolder depth", "maxDepth", { min: 0, max: 64 })}
          {numberField("Minimum file size (bytes)", "minFileSize", { min: 0 })}
          {numberField("Content sample size (bytes)", "contentSampleBytes", { min: 1024, max: 1048576, step: 1024 }, !s.readContent)}
        </div>
        <div class="settings-grid switch-grid">
          {sw("Read content", "readContent", "Reads a sample from text and PDF files for more accurate classification.")}
          {sw("Hidden files", "includeHidden", "Include hidden and system files.")}
          {sw("Follow symlinks", "followSymlinks", "Warning: may lead to loops.")}
          {sw("Protect project folders", "preserveProjectFolders", "Folders with package.json, Cargo.toml, .git, etc. are not scanned.")}
          {sw("Detect duplicates", "detectDuplicates", "Compares content. Slows down analysis.")}
        </div>
      </SettingsCard>

      <SettingsCard icon={<X size={17} />} title="Exclusions">
        <div class="settings-grid">
          {listField("Ignored extensions", "skipExtensions", "e.g. tmp", (e) => `.${e}`)}
          {listField("Folders not scanned", "excludedDirs", "e.g. node_modules", (e) => e)}
        </div>
      </SettingsCard>

      <SettingsCard icon={<Bookmark size={17} />} title="Settings presets">
        <PresetsPanel settings={s} busy={busy} patchSettings={patchSettings} />
      </SettingsCard>

      <SettingsCard icon={<WandSparkles size={17} />} title="Custom classification rules">
        <CustomRulesEditor categories={categories} busy={busy} />
      </SettingsCard>

      <SettingsCard icon={<SlidersVertical size={17} />} title="Duplicates, rename & archive">
        <div class="settings-grid">
          <SelectField
            label="Duplicate hash mode"
            value={text(s.duplicateHashMode) || "partial"}
            disabled={busy || !s.detectDuplicates}
            options={[
              { value: "partial", label: "Partial (fast)" },
              { value: "full", label: "Full file hash" },
            ]}
            onChange={(v) => patchSettings({ duplicateHashMode: v })}
          />
          <SelectField
            label="Duplicate policy"
            value={text(s.duplicatePolicy) || "keepFirst"}
            disabled={busy || !s.detectDuplicates}
            options={[
              { value: "keepFirst", label: "Keep first" },
              { value: "keepNewest", label: "Keep newest" },
              { value: "keepLargest", label: "Keep largest" },
              { value: "excludeAll", label: "Exclude all duplicates" },
            ]}
            onChange={(v) => patchSettings({ duplicatePolicy: v })}
          />
          {textField("Rename template", "renameTemplate", `Tokens: ${["{original}", "{ext}", "{date}", "{category}"].join(", ")}`, !s.renameEnabled)}
          {textField("Archive folder name", "archiveFolderName", undefined, !s.archiveEnabled)}
          {numberField("Archive files older than (days)", "archiveOlderThanDays", { min: 1 }, !s.archiveEnabled)}
        </div>
        <div class="settings-grid switch-grid">
          {sw("Rename files", "renameEnabled", "Apply a template when organizing.")}
          {sw("Archive old files", "archiveEnabled", "Move files older than the threshold to an archive subfolder.")}
          {sw("Learn from corrections", "learnFromCorrections", "Apply manual category changes to similar files.")}
          {sw("Use EXIF dates", "useExifDates", "Prefer photo capture date from metadata.")}
          {sw("Use audio/video metadata", "useMediaMetadata", "Enrich classification with media tags.")}
        </div>
      </SettingsCard>

      <SettingsCard icon={<Cloud size={17} />} title="Cloud, verification & cleanup">
        <div class="settings-grid">
          {sw("Warn on cloud placeholders", "warnCloudFiles", "Flag OneDrive and similar placeholder files.")}
          {sw("Verify after execute", "verifyAfterExecute", "Check size (or hash) of transferred files.")}
          {sw("Full hash verification", "verifyFullHash", "Slower but more thorough integrity check.", !s.verifyAfterExecute)}
          {sw("Remove empty folders", "cleanupEmptyDirs", "Clean up empty source folders after organization.")}
          {sw("Incremental scan cache", "useScanCache", "Skip unchanged files on re-scan.")}
        </div>
        <div style={{ marginTop: "12px" }}>
          <button type="button" class="btn btn-sm btn-ghost" disabled={busy} onClick={() => void api.clearScanCache().catch(() => undefined)}>
            Clear scan cache
          </button>
        </div>
      </SettingsCard>

      <SettingsCard icon={<Eye size={17} />} title="Regex exclusions">
        <div class="settings-grid">
          {listField("Skip filename patterns", "skipFilenamePatterns", "e.g. ~\\$.*", (e) => e)}
          {listField("Excluded folder patterns", "excludedDirPatterns", "e.g. .*backup.*", (e) => e)}
        </div>
      </SettingsCard>

      <SettingsCard icon={<Lock size={17} />} title="Sensitive vault">
        <div class="settings-grid">
          {sw("Enable sensitive category", "sensitiveEnabled", "Detect and optionally encrypt sensitive files.")}
          {sw("Encrypt sensitive files", "encryptSensitiveFiles", "Requires vault password before execution.", !s.sensitiveEnabled)}
        </div>
        {/* Runs that sealed files still need the password to be restored after the category is off. */}
        {s.sensitiveEnabled || s.sensitivePasswordHash ? (
          <div style={{ marginTop: "14px" }}>
            {!s.sensitiveEnabled ? (
              <p class="faint small" data-testid="vault-kept">
                The sensitive category is off. Runs that sealed files in the vault still need its password to be restored.
              </p>
            ) : null}
            {folderField("Sensitive vault folder (optional)", s.sensitiveVaultDir, "Uses Sensitive subfolder by default", () =>
              void pickInto("Sensitive vault folder", (path) => patchSettings({ sensitiveVaultDir: path })),
            )}
            <div class="row" style={{ marginTop: "14px" }}>
              <input
                class="input"
                style={{ maxWidth: "320px" }}
                type="password"
                aria-label="New vault password"
                placeholder="New vault password"
                autocomplete="new-password"
                value={password}
                disabled={busy}
                onInput={(e) => setPassword((e.currentTarget as HTMLInputElement).value)}
              />
              <button type="button" class="btn btn-sm" disabled={busy || password === ""} onClick={() => void setVaultPassword()}>
                Set password
              </button>
            </div>
          </div>
        ) : null}
      </SettingsCard>

      <SettingsCard icon={<FolderOpen size={17} />} title="Watch folder & integration">
        <div class="settings-grid">
          {folderField("Watch folder", s.watchFolder, "Not selected", () => void pickInto("Watch folder", (path) => patchSettings({ watchFolder: path })))}
          {folderField("Tray quick organize folder", s.trayQuickFolder, "Not selected", () =>
            void pickInto("Tray quick folder", (path) => patchSettings({ trayQuickFolder: path })),
          )}
          {numberField("Min confidence for auto-execute", "watchMinConfidence", { min: 0, max: 1, step: 0.05 })}
        </div>
        <div class="settings-grid switch-grid">
          <SettingSwitch
            on={!!s.watchEnabled}
            disabled={busy || text(s.watchFolder) === ""}
            title="Watch folder"
            hint="Monitor a folder for new files."
            onChange={(on) => void toggleWatch(on)}
          />
          {sw("Auto-analyze on change", "watchAutoAnalyze", "Re-run analysis when files appear.")}
          {sw("Auto-execute", "watchAutoExecute", "Run organization automatically when confidence is high enough.")}
          {sw("Minimize to tray", "minimizeToTray", "Keep running in the system tray.")}
          {sw("Shell context menu", "shellIntegrationEnabled", linuxText("Organize from Windows right-click menu."))}
        </div>
        <div class="row" style={{ marginTop: "14px" }}>
          {appInfo ? <span class="faint small">{`Shell menu: ${appInfo.shellInstalled ? "installed" : "not installed"}`}</span> : null}
          <button
            type="button"
            class="btn btn-sm"
            disabled={busy}
            onClick={() =>
              void api.installShellIntegration().then(
                () => notify("success", "Shell integration installed"),
                (err) => notifyError("Install failed", err),
              )
            }
          >
            Install shell menu
          </button>
          <button
            type="button"
            class="btn btn-sm btn-ghost"
            disabled={busy}
            onClick={() =>
              void api.uninstallShellIntegration().then(
                () => notify("info", "Shell integration removed"),
                (err) => notifyError("Uninstall failed", err),
              )
            }
          >
            Uninstall shell menu
          </button>
        </div>
      </SettingsCard>

      <SettingsCard
        icon={<SettingsIcon size={17} />}
        title="Application"
        actions={
          <button type="button" class="btn btn-sm btn-danger" disabled={busy} onClick={() => props.reset()}>
            <RotateCcw size={14} /> Reset to defaults
          </button>
        }
      >
        {appInfo ? (
          <div>
            <InfoRow label="Version" value={appInfo.version} />
            <InfoRow label="Settings" value={appInfo.configDir} onReveal={reveal} />
            <InfoRow label="History" value={appInfo.sessionsDir} onReveal={reveal} />
            <InfoRow label="Logs" value={appInfo.logDir} onReveal={reveal} />
          </div>
        ) : null}
        <div class="row faint small" style={{ marginTop: "12px" }}>
          <Save size={13} /> Every change is saved automatically.
        </div>
      </SettingsCard>
    </>
  );
}
