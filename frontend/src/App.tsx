import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { FolderTree, History, Keyboard, Settings as SettingsIcon, ScrollText } from "lucide-preact";
import { api } from "./lib/api";
import { listen, subscriptions } from "./lib/bridge";
import { applyTheme, normalizeTheme } from "./lib/theme";
import type { AppInfo, AppSettings, CategoryDef, LogEntry, SessionMeta } from "./lib/types";
import { ModalDialog } from "./components/ModalDialog";
import { modalDialogOpen } from "./components/modalFocus";
import { useToasts } from "./components/Toasts";
import { VaultUnlockDialog } from "./components/VaultUnlockDialog";
import { Spinner } from "./components/widgets";
import { useOrganizeFlow } from "./hooks/useOrganizeFlow";
import { useSettingsStore } from "./hooks/useSettingsStore";
import { useWatchTiming } from "./hooks/useWatchTiming";
import { decideShortcut, SHORTCUT_LIST } from "./shortcuts";
import { OrganizeView } from "./views/OrganizeView";
import { HistoryView } from "./views/HistoryView";
import { LogsView } from "./views/LogsView";
import { SettingsView } from "./views/SettingsView";

export type TabId = "organize" | "history" | "logs" | "settings";

export const TABS: ReadonlyArray<{ id: TabId; label: string; heading: string; subtitle: string }> = [
  { id: "organize", label: "Organize", heading: "File organization", subtitle: "Scan, analyze, and organize your folders" },
  { id: "history", label: "History", heading: "History", subtitle: "Every organization is recorded and can be undone" },
  { id: "logs", label: "Logs", heading: "Logs", subtitle: "Live stream of what happens in the app core" },
  { id: "settings", label: "Settings", heading: "Settings", subtitle: "Control scanning, analysis, and destination" },
];

const TAB_ICONS = { organize: FolderTree, history: History, logs: ScrollText, settings: SettingsIcon };

export function App() {
  const toasts = useToasts();
  const { notify, notifyError } = toasts;
  // A restore of a sealed run asks for the vault password in the dialog a sealed run uses; the flow waits
  // for the answer.
  const [vaultAsk, setVaultAsk] = useState<((unlocked: boolean) => void) | null>(null);
  const askVaultPassword = useCallback(
    () => new Promise<boolean>((resolve) => setVaultAsk(() => (unlocked: boolean) => {
      setVaultAsk(null);
      resolve(unlocked);
    })),
    [],
  );
  const organize = useOrganizeFlow({ toasts, askVaultPassword });
  const organizeRef = useRef(organize);
  organizeRef.current = organize;
  const store = useSettingsStore({ toasts, onSaved: () => void organizeRef.current.refreshPlan() });
  const { settings, patchSettings } = store;

  const [tab, setTab] = useState<TabId>("organize");
  const [categories, setCategories] = useState<CategoryDef[]>([]);
  const [appInfo, setAppInfo] = useState<AppInfo | null>(null);
  const [sessions, setSessions] = useState<SessionMeta[]>([]);
  const [badge, setBadge] = useState(0);
  const [loading, setLoading] = useState(true);
  const [helpOpen, setHelpOpen] = useState(false);
  const launchTaken = useRef(false);
  // The watch's quick organize is the one below, which the tray's shares.
  const watchQuickOrganize = useRef<(folder: string, autoExecute: boolean, quiet: boolean) => Promise<void>>(
    async () => undefined,
  );
  const watch = useWatchTiming({
    settings,
    flow: organize,
    quickOrganize: (folder, autoExecute, quiet) => watchQuickOrganize.current(folder, autoExecute, quiet),
    showOrganize: () => setTab("organize"),
    onAppInfo: setAppInfo,
  });
  const tabRef = useRef(tab);
  tabRef.current = tab;

  const busy = organize.busy !== null;

  // Start-up: the three reads at once, then the theme and the launch folder.
  useEffect(() => {
    Promise.all([api.getSettings(), api.getCategories(), api.getAppInfo()])
      .then(([loadedSettings, loadedCategories, info]) => {
        store.load(loadedSettings);
        setCategories(loadedCategories);
        setAppInfo(info);
        applyTheme(normalizeTheme(loadedSettings.theme));
        if (info.launchFolder && !launchTaken.current) {
          launchTaken.current = true;
          organizeRef.current.addFolderPaths([info.launchFolder]);
          setTab("organize");
        }
      })
      .catch((err) => notifyError("Failed to start", err))
      .finally(() => setLoading(false));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const reveal = useCallback(
    async (path: string) => {
      try {
        await api.revealPath(path);
      } catch (err) {
        notifyError("Unable to open path", err);
      }
    },
    [notifyError],
  );

  const refreshSessions = useCallback(async () => {
    try {
      setSessions(await api.listSessions());
    } catch (err) {
      notifyError("Failed to load history", err);
    }
  }, [notifyError]);

  const undoFromHistory = useCallback(
    async (sessionId: string) => {
      const report = await organizeRef.current.undoSession(sessionId);
      if (report) await refreshSessions();
      return report;
    },
    [refreshSessions],
  );

  const deleteSession = useCallback(
    async (sessionId: string) => {
      try {
        await api.deleteSession(sessionId);
        await refreshSessions();
        notify("info", "Entry removed from history");
      } catch (err) {
        notifyError("Failed to delete", err);
      }
    },
    [notify, notifyError, refreshSessions],
  );

  // A quick organize of `folder`, asked for by the user (the tray) or made by the watch (`automatic`).
  // The watch's, and any `quiet` one, that finds nothing to organize (no files at all, or none included)
  // starts no run and shows nothing: no folder added, no tab switched, no analysis loaded, no toast, and the
  // core logs nothing. The user's own says so as a failure.
  // A plan that was carried out is gone from the core, so it is never loaded: the user's own quick organize
  // shows its result as a run does; the watch's only says what it did, and leaves the Organize tab (and an
  // open dialog with the tab behind it) as they were. A plan not carried out is loaded for review.
  // The core holds one plan: once this analysis replaced it (or failed, which clears it), a plan still on
  // show from before (one an undo or a deorganize left, which no longer holds the watch back) cannot be run,
  // so it is withdrawn with a word why. Only a refusal at the start, because another operation ran, leaves
  // the core's plan as it was.
  const { quickRun } = watch;
  const quickOrganize = useCallback(
    (folder: string, autoExecute: boolean, automatic: boolean, quiet = false) =>
      quickRun(async (alone) => {
        const silent = quiet || automatic;
        const withdrawShownPlan = () =>
          organizeRef.current.withdrawPlan(
            (automatic ? `Organizing the watched folder ${folder}` : `The quick organize of ${folder}`) +
              " replaced the plan you were reviewing. Analyze again for a new plan.",
          );
        const show = () => {
          organizeRef.current.addFolderPaths([folder]);
          if (!automatic || !modalDialogOpen()) setTab("organize");
        };
        if (!silent) show();
        try {
          const outcome = silent
            ? await api.quickOrganizeFolders([folder], autoExecute, true)
            : await api.quickOrganizeFolders([folder], autoExecute);
          if (outcome === null) return;
          const executed = outcome.executed && !!outcome.execution;
          if (silent) {
            if (!executed && outcome.plan.summary.includedItems === 0) {
              withdrawShownPlan();
              return;
            }
            show();
          }
          if (executed) {
            if (automatic) void refreshSessions();
            else organizeRef.current.showResult(outcome.execution!);
            notify("success", "Quick organize complete", `${outcome.execution!.succeeded} files organized.`);
            if (automatic) withdrawShownPlan();
          } else {
            organizeRef.current.loadAnalysis(outcome.scan, outcome.plan);
            notify(
              "success",
              autoExecute ? "Analysis ready (auto-execute skipped)" : "Analysis complete",
              `${outcome.plan.summary.totalItems} files analyzed.`,
            );
          }
        } catch (err) {
          notifyError("Quick organize failed", err);
          if (alone) withdrawShownPlan();
        }
      }),
    [notify, notifyError, quickRun, refreshSessions],
  );
  watchQuickOrganize.current = (folder, autoExecute, quiet) => quickOrganize(folder, autoExecute, true, quiet);

  // Events of the core, for the life of the frame.
  useEffect(() => {
    const { keep, stopAll } = subscriptions();
    keep(
      listen("quorvane://tray-organize", (payload) => {
        if (typeof payload === "string") {
          if (payload.length > 0) void quickOrganize(payload, true, false);
          return;
        }
        if (payload && typeof payload === "object") {
          const { folder, autoExecute } = payload as { folder?: unknown; autoExecute?: unknown };
          if (typeof folder === "string" && folder.length > 0) {
            void quickOrganize(folder, typeof autoExecute === "boolean" ? autoExecute : true, false);
          }
        }
      }),
    );
    // Settings another window saved are in force in the core already; the page shows them.
    keep(
      listen("quorvane://settings", (payload) => {
        if (payload && typeof payload === "object" && !Array.isArray(payload)) {
          store.follow(payload as AppSettings);
          organizeRef.current.followSettings(payload as AppSettings);
        }
      }),
    );
    keep(
      listen("log://alert", (payload) => {
        if (payload && typeof payload === "object" && (payload as LogEntry).level === "ERROR") setBadge((n) => n + 1);
      }),
    );
    return stopAll;
  }, [quickOrganize, store.follow]);

  // Keyboard shortcuts.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const flow = organizeRef.current;
      const decision = decideShortcut(event, {
        busy: flow.busy !== null,
        organizeTabActive: tabRef.current === "organize",
        dialogOpen: modalDialogOpen(),
      });
      if (decision.preventDefault) event.preventDefault();
      switch (decision.action) {
        case "cancel":
          void flow.cancel();
          break;
        case "addFolders":
          void flow.addFolders();
          break;
        case "analyze":
          void flow.analyze();
          break;
        case "help":
          setHelpOpen(true);
          break;
        default:
          break;
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // Opening History reloads the sessions; opening Logs clears the badge.
  useEffect(() => {
    if (tab === "history") void refreshSessions();
    if (tab === "logs") setBadge(0);
  }, [tab, refreshSessions]);

  // A new run's report means a new session in History.
  useEffect(() => {
    if (organize.result) void refreshSessions();
  }, [organize.result, refreshSessions]);

  const active = TABS.find((t) => t.id === tab)!;

  let content;
  if (loading || !settings) {
    content = (
      <div class="loading">
        <Spinner size={22} />
        <span>Loading…</span>
      </div>
    );
  } else if (tab === "organize") {
    content = <OrganizeView flow={organize} settings={settings} categories={categories} patchSettings={patchSettings} reveal={reveal} />;
  } else if (tab === "history") {
    content = (
      <HistoryView
        sessions={sessions}
        busy={busy}
        refresh={refreshSessions}
        undo={undoFromHistory}
        remove={deleteSession}
        reveal={reveal}
      />
    );
  } else if (tab === "logs") {
    content = <LogsView logDir={appInfo?.logDir ?? ""} reveal={reveal} />;
  } else {
    content = (
      <SettingsView
        settings={settings}
        appInfo={appInfo}
        categories={categories}
        busy={busy}
        patchSettings={patchSettings}
        adoptSettings={store.adopt}
        reset={store.reset}
        reveal={reveal}
      />
    );
  }

  return (
    <div class="app-frame">
      <aside class="sidebar">
        <div class="brand">
          <div class="brand-logo">
            <img src="/logo.png" alt="" width={55} height={55} />
          </div>
          <div class="brand-text">
            <div class="brand-name">Ordanex</div>
            <div class="brand-tagline">Smart file organization</div>
          </div>
        </div>
        <nav class="tabs">
          {TABS.map((entry) => {
            const Icon = TAB_ICONS[entry.id];
            return (
              <button
                type="button"
                key={entry.id}
                class={`tab-button ${entry.id === tab ? "active" : ""}`}
                data-tab={entry.id}
                aria-current={entry.id === tab ? "page" : undefined}
                onClick={() => setTab(entry.id)}
              >
                <Icon size={17} />
                <span>{entry.label}</span>
                {entry.id === "logs" && badge > 0 ? <span class="tab-badge" data-testid="logs-badge">{badge}</span> : null}
              </button>
            );
          })}
        </nav>
        <div class="sidebar-footer">
          {busy ? (
            <span class="footer-busy">
              <Spinner size={13} /> Work in progress…
            </span>
          ) : (
            <span>Version {appInfo ? appInfo.version : "—"}</span>
          )}
        </div>
      </aside>
      <main class="main-column">
        <header class="main-header">
          <h1>{active.heading}</h1>
          <p>{active.subtitle}</p>
        </header>
        <div class="content" data-tab-content={tab}>
          {content}
        </div>
      </main>
      <VaultUnlockDialog
        open={vaultAsk !== null}
        message="This run sealed sensitive files in the vault. Enter your vault password to restore them."
        wrongPasswordHint="Try again: sealed files are restored only with the vault password."
        onUnlocked={() => vaultAsk?.(true)}
        onCancel={() => vaultAsk?.(false)}
      />
      <ModalDialog
        open={helpOpen}
        title="Keyboard shortcuts"
        confirmLabel="Close"
        onConfirm={() => setHelpOpen(false)}
        onCancel={() => setHelpOpen(false)}
      >
        <div class="help-heading">
          <Keyboard size={16} />
          <span>Keyboard shortcuts</span>
        </div>
        <div class="shortcut-list">
          {SHORTCUT_LIST.map((row) => (
            <div class="shortcut-row" key={row.keys}>
              <span class="mono">{row.keys}</span>
              <strong>{row.action}</strong>
            </div>
          ))}
        </div>
      </ModalDialog>
    </div>
  );
}
