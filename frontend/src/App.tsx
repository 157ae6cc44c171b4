import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { FolderTree, History, Keyboard, Settings as SettingsIcon, ScrollText } from "lucide-preact";
import { api } from "./lib/api";
import { listen, subscriptions } from "./lib/bridge";
import { applyTheme, normalizeTheme } from "./lib/theme";
import type { AppInfo, AppSettings, CategoryDef, LogEntry, SessionMeta } from "./lib/types";
import { ModalDialog } from "./components/ModalDialog";
import { modalDialogOpen, onModalDialogsClosed } from "./components/modalFocus";
import { useToasts } from "./components/Toasts";
import { Spinner } from "./components/widgets";
import { useOrganizeFlow, type BusyKind } from "./hooks/useOrganizeFlow";
import { useSettingsStore } from "./hooks/useSettingsStore";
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

/** How long the watched folder must stay quiet before a burst of changes is over. */
export const WATCH_QUIET_MS = 1000;

/** What a burst of watch events leads to once the folder is quiet (see App). */
type BurstKind = "new" | "followUp" | "afterRun" | "restoring";

/** The watched folder when watch events are to be acted on, else null. */
function watchedFolder(settings: AppSettings | null): string | null {
  if (!settings || !settings.watchEnabled) return null;
  const folder = typeof settings.watchFolder === "string" ? settings.watchFolder : "";
  if (folder.length === 0 || (!settings.watchAutoExecute && !settings.watchAutoAnalyze)) return null;
  return folder;
}

export function App() {
  const toasts = useToasts();
  const { notify, notifyError } = toasts;
  const organize = useOrganizeFlow({ toasts });
  const organizeRef = useRef(organize);
  organizeRef.current = organize;
  const store = useSettingsStore({ toasts, onSaved: () => void organizeRef.current.refreshPlan() });
  const { settings, patchSettings } = store;
  const settingsRef = useRef(settings);
  settingsRef.current = settings;

  const [tab, setTab] = useState<TabId>("organize");
  const [categories, setCategories] = useState<CategoryDef[]>([]);
  const [appInfo, setAppInfo] = useState<AppInfo | null>(null);
  const [sessions, setSessions] = useState<SessionMeta[]>([]);
  const [badge, setBadge] = useState(0);
  const [loading, setLoading] = useState(true);
  const [helpOpen, setHelpOpen] = useState(false);
  const launchTaken = useRef(false);
  // Quick organizes in flight: they run without the page's busy kind, yet move files too.
  const quickRuns = useRef(0);
  // Watch events come one per changed path: for files that arrive, and for the files this page's own runs
  // move, many of those after the run's reply. Events less than WATCH_QUIET_MS apart form one burst, acted
  // on once, when the folder has been quiet that long (one timer: at most one look is ever waiting):
  // - a burst begun while nothing ran ("new") is acted on as the settings say;
  // - the folder changed while a run went on, or in the run's last second (a burst that goes on into the
  //   quiet second after it): one more look when it settles ("followUp"). The run's own moves and files
  //   that arrived meanwhile cannot be told apart, so that look is quiet: when it finds nothing to
  //   organize it starts no run and shows nothing, and a run's own moves cost one quiet analysis;
  // - the quiet second after a run in which the folder did not change ("afterRun") starts nothing by
  //   itself;
  // - an undo or a deorganize puts files back loose on purpose: its events, also those in its quiet
  //   second, are its own and start nothing ("restoring").
  // The watch never takes what the user is working on: while a plan is on show that has not been run,
  // or a dialog is open, a change waits as it does during a run, and the folder is looked at once (quietly)
  // when that ends. A plan that is run ends it through its run.
  const watchTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const burstKind = useRef<BurstKind>("new");
  const changedDuringRun = useRef(false);
  const actOnWatchRef = useRef<(quiet: boolean) => void>(() => undefined);
  const operationRunning = () => organizeRef.current.isBusy() || quickRuns.current > 0;
  const userAtWork = () => organizeRef.current.hasPlan() || modalDialogOpen();
  const mustWait = () => operationRunning() || userAtWork();
  const settleBurst = useCallback((kind: BurstKind) => {
    burstKind.current = kind;
    if (watchTimer.current !== null) clearTimeout(watchTimer.current);
    watchTimer.current = setTimeout(() => {
      watchTimer.current = null;
      if (burstKind.current === "afterRun" || burstKind.current === "restoring") return;
      // A run started meanwhile, or the user is at work: the folder is looked at after that.
      if (mustWait()) changedDuringRun.current = true;
      else actOnWatchRef.current(burstKind.current === "followUp");
    }, WATCH_QUIET_MS);
  }, []);
  // The end of a run (the page's own or a quick organize): its own watch events may still be on their way.
  const runEnded = useCallback(
    (restoring: boolean) => {
      if (operationRunning()) return;
      // A look still waiting to be made (the run began and ended within its quiet second) is kept.
      const changed = changedDuringRun.current || (watchTimer.current !== null && burstKind.current === "followUp");
      changedDuringRun.current = false;
      settleBurst(restoring ? "restoring" : changed ? "followUp" : "afterRun");
    },
    [settleBurst],
  );
  // The user's plan went (run or cleared) or the last dialog closed: a change that waited is looked at now.
  const waitEnded = useCallback(() => {
    if (!changedDuringRun.current || mustWait()) return;
    changedDuringRun.current = false;
    settleBurst("followUp");
  }, [settleBurst]);
  useEffect(() => onModalDialogsClosed(waitEnded), [waitEnded]);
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
  // A quiet one (the look after a run) that finds nothing to organize (no files at all, or none included)
  // starts no run and shows nothing: no folder added, no tab switched, no analysis loaded, no toast.
  // A plan that was carried out is gone from the core, so it is never loaded: the user's own quick organize
  // shows its result as a run does; the watch's only says what it did, and leaves the Organize tab (and an
  // open dialog with the tab behind it) as they were. A plan not carried out is loaded for review.
  const quickOrganize = useCallback(
    async (folder: string, autoExecute: boolean, automatic: boolean, quiet = false) => {
      const show = () => {
        organizeRef.current.addFolderPaths([folder]);
        if (!automatic || !modalDialogOpen()) setTab("organize");
      };
      if (!quiet) show();
      quickRuns.current += 1;
      try {
        const outcome = quiet
          ? await api.quickOrganizeFolders([folder], autoExecute, true)
          : await api.quickOrganizeFolders([folder], autoExecute);
        if (outcome === null) return;
        const executed = outcome.executed && !!outcome.execution;
        if (quiet) {
          if (!executed && outcome.plan.summary.includedItems === 0) return;
          show();
        }
        if (executed) {
          if (automatic) void refreshSessions();
          else organizeRef.current.showResult(outcome.execution!);
          notify("success", "Quick organize complete", `${outcome.execution!.succeeded} files organized.`);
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
      } finally {
        quickRuns.current -= 1;
        runEnded(false);
      }
    },
    [notify, notifyError, runEnded, refreshSessions],
  );

  // One effect for both: a run's end settles its own burst before a plan that went with it is looked at.
  const wasBusy = useRef<BusyKind | null>(null);
  useEffect(() => {
    const previous = wasBusy.current;
    wasBusy.current = organize.busy;
    if (previous !== null && organize.busy === null) runEnded(previous === "undo" || previous === "deorganize");
    else if (organize.plan === null) waitEnded();
  }, [organize.busy, organize.plan, runEnded, waitEnded]);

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
    const look = (quiet: boolean) => {
      const current = settingsRef.current;
      const folder = watchedFolder(current);
      if (!current || !folder) return;
      // A run started, or the user set to work, while the watch was asked about: looked at after that.
      if (mustWait()) {
        changedDuringRun.current = true;
        return;
      }
      if (current.watchAutoExecute) {
        void quickOrganize(folder, true, true, quiet);
        return;
      }
      // The look after a run analyzes without a progress panel, and only a find is shown.
      if (quiet) {
        void quickOrganize(folder, false, true, true);
        return;
      }
      const flow = organizeRef.current;
      flow.addFolderPaths([folder]);
      setTab("organize");
      const roots = flow.roots.includes(folder.trim()) ? flow.roots : [...flow.roots, folder.trim()];
      void flow.analyze(roots);
    };
    // A watch that has ended (its folder was removed or renamed away, which the core logs) leaves its last
    // events behind: they are not looked at, since there is no folder to organize.
    actOnWatchRef.current = (quiet) => {
      api
        .getAppInfo()
        .then((info) => {
          setAppInfo(info);
          return info.watchFolder !== null;
        })
        .catch(() => true)
        .then((watching) => {
          if (watching) look(quiet);
        });
    };
    keep(
      listen("quorvane://watch", () => {
        if (!watchedFolder(settingsRef.current)) return;
        const kind = burstKind.current;
        const settling = watchTimer.current !== null;
        // An undo's or a deorganize's own late events stay its own, whatever the user opens meanwhile.
        if (!operationRunning() && settling && kind === "restoring") {
          settleBurst(kind);
          return;
        }
        if (mustWait()) {
          // Looked at once when the run or the user's work has ended and the folder has settled.
          changedDuringRun.current = true;
          if (watchTimer.current !== null) clearTimeout(watchTimer.current);
          watchTimer.current = null;
          return;
        }
        // A burst that goes on keeps its kind; one that goes on into a run's quiet second follows that run.
        settleBurst(!settling ? "new" : kind === "afterRun" ? "followUp" : kind);
      }),
    );
    keep(
      listen("log://alert", (payload) => {
        if (payload && typeof payload === "object" && (payload as LogEntry).level === "ERROR") setBadge((n) => n + 1);
      }),
    );
    return () => {
      stopAll();
      if (watchTimer.current !== null) clearTimeout(watchTimer.current);
      watchTimer.current = null;
    };
  }, [quickOrganize, settleBurst]);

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
