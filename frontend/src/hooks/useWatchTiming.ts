// The watched folder's timing: which changes count, when they lead to a look at the folder, when they
// wait, and what a look does.
//
// Whose changes count. The core reports every change below the watched folder except those that the
// operation running at the time makes itself (a run, the run of a quick organize, an undo, a deorganize:
// the files it moves or copies, the folders it makes or removes). So every watch event here is something
// that came, changed or went by another hand, and a run during which nothing came is followed by no look.
//
// When to look. Events less than WATCH_QUIET_MS apart form one burst, acted on once, when the folder has
// been quiet that long. There is one timer, so at most one look is ever due.
//
// When to wait. The watch never runs beside an operation (the page's own or a quick organize) and never
// takes what the user is working on: a plan on show that has not been run, or an open dialog. A change
// then waits, and so does a look that comes due meanwhile; the folder is looked at once when all of that
// has ended, whatever the user's work led to: the run of the plan, or an undo or a deorganize started from
// a dialog or beside the plan. A plan left on show through an undo or a deorganize holds the watch back no
// longer: they moved files under it. The look then takes the core's plan, so the page withdraws that plan
// (see the quick organize in App).
//
// Before the settings are loaded. A change, or the watch taken over from another window, that comes while the
// page is still loading is not dropped: the folder is looked at once the settings are in, as after a wait (the
// core tells a page that is not listening yet of a takeover when it listens).
//
// What a look does. With auto-execute, a quick organize of the watched folder (named where it leads, as the
// core watches it), which takes the folder as a whole (a file the user left out of a run included); with
// auto-analyze, an analysis of the folder list with the watched folder in it. A quick organize of the watch
// that finds nothing to organize says nothing: no toast, no error logged. A look that follows a wait is
// quiet besides: it analyzes without a progress panel and shows nothing unless it finds files to organize. A watch that has ended (its folder was removed or
// renamed away, which the core logs) leaves its last events behind: they lead to no look.
import { useCallback, useEffect, useRef } from "preact/hooks";
import { api as realApi, type Api } from "../lib/api";
import { listen as realListen, subscriptions } from "../lib/bridge";
import type { AppInfo, AppSettings, OrganizationPlan } from "../lib/types";
import { modalDialogOpen, onModalDialogsClosed } from "../components/modalFocus";
import type { BusyKind, OrganizeFlow } from "./useOrganizeFlow";

/** How long the watched folder must stay quiet before a burst of changes is over. */
export const WATCH_QUIET_MS = 1000;

export interface WatchTimingDeps {
  settings: AppSettings | null;
  flow: OrganizeFlow;
  /** The watch's quick organize of `folder`; a `quiet` one shows nothing when it finds nothing. */
  quickOrganize: (folder: string, autoExecute: boolean, quiet: boolean) => Promise<void>;
  /** Brings the Organize tab to the front, for the analysis a look starts there. */
  showOrganize: () => void;
  /** The application facts read before each look (they tell whether the watch still runs). */
  onAppInfo: (info: AppInfo) => void;
  api?: Pick<Api, "getAppInfo">;
  listen?: typeof realListen;
}

export interface WatchTiming {
  /**
   * Runs a quick organize (the tray's or the watch's) as an operation the watch waits for. `work` is told
   * whether it began alone: with no other operation (the page's own or a quick organize) running.
   */
  quickRun: <T>(work: (alone: boolean) => Promise<T>) => Promise<T>;
}

/** The watched folder when watch events are to be acted on, else null. */
export function watchedFolder(settings: AppSettings | null): string | null {
  if (!settings || !settings.watchEnabled) return null;
  const folder = typeof settings.watchFolder === "string" ? settings.watchFolder : "";
  if (folder.length === 0 || (!settings.watchAutoExecute && !settings.watchAutoAnalyze)) return null;
  return folder;
}

export function useWatchTiming(deps: WatchTimingDeps): WatchTiming {
  const api = deps.api ?? realApi;
  const listen = deps.listen ?? realListen;
  // Timers and events read these, not the values captured at the draw that made them.
  const depsRef = useRef(deps);
  depsRef.current = deps;

  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const dueLookQuiet = useRef(false);
  const waiting = useRef(false);
  const quickRuns = useRef(0);
  const stalePlan = useRef<OrganizationPlan | null>(null);
  // A change came before the settings were loaded.
  const owedAtLoad = useRef(false);

  const operationRunning = () => depsRef.current.flow.isBusy() || quickRuns.current > 0;
  const userAtWork = () => {
    const flow = depsRef.current.flow;
    return (flow.hasPlan() && flow.plan !== stalePlan.current) || modalDialogOpen();
  };
  const heldBack = () => operationRunning() || userAtWork();

  const look = useCallback(
    (quiet: boolean) => {
      api
        .getAppInfo()
        .then((info): string | null | undefined => {
          depsRef.current.onAppInfo(info);
          return info.watchFolder;
        })
        .catch(() => undefined)
        .then((watched) => {
          const { settings, flow, quickOrganize, showOrganize } = depsRef.current;
          const stored = watchedFolder(settings);
          if (watched === null || !settings || !stored) return;
          // The folder as the core watches it, where it leads: a folder chosen through a link is looked at, and
          // listed, as the folder it is.
          const folder = typeof watched === "string" && watched.length > 0 ? watched : stored;
          // An operation started, or the user set to work, while the core was asked.
          if (heldBack()) {
            waiting.current = true;
            return;
          }
          const autoExecute = settings.watchAutoExecute === true;
          if (autoExecute || quiet) {
            void quickOrganize(folder, autoExecute, quiet);
            return;
          }
          flow.addFolderPaths([folder]);
          showOrganize();
          const roots = flow.roots.includes(folder.trim()) ? flow.roots : [...flow.roots, folder.trim()];
          void flow.analyze(roots);
        });
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [api],
  );

  // (Re)starts the quiet timer; a burst that goes on keeps the kind of look it began with.
  const lookWhenQuiet = useCallback(
    (quiet: boolean) => {
      if (timer.current !== null) clearTimeout(timer.current);
      else dueLookQuiet.current = quiet;
      timer.current = setTimeout(() => {
        timer.current = null;
        if (heldBack()) waiting.current = true;
        else look(dueLookQuiet.current);
      }, WATCH_QUIET_MS);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [look],
  );

  // An operation ended, the user's plan went or the last dialog closed: a change that waited is looked at.
  const holdEnded = useCallback(() => {
    if (!waiting.current || heldBack()) return;
    waiting.current = false;
    lookWhenQuiet(true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [lookWhenQuiet]);

  useEffect(() => onModalDialogsClosed(holdEnded), [holdEnded]);

  const loaded = deps.settings !== null;
  useEffect(() => {
    if (!loaded || !owedAtLoad.current) return;
    owedAtLoad.current = false;
    if (!watchedFolder(depsRef.current.settings)) return;
    if (heldBack()) waiting.current = true;
    else lookWhenQuiet(true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loaded, lookWhenQuiet]);

  // Whether an event is to be acted on; one that comes before the settings are loaded is kept for then.
  const forTheWatch = () => {
    const settings = depsRef.current.settings;
    if (!settings) owedAtLoad.current = true;
    return watchedFolder(settings) !== null;
  };

  const busy = deps.flow.busy;
  const plan = deps.flow.plan;
  const wasBusy = useRef<BusyKind | null>(null);
  useEffect(() => {
    const previous = wasBusy.current;
    wasBusy.current = busy;
    if (previous !== null && busy === null && (previous === "undo" || previous === "deorganize") && plan !== null) {
      stalePlan.current = plan;
    }
    holdEnded();
  }, [busy, plan, holdEnded]);

  useEffect(() => {
    const { keep, stopAll } = subscriptions();
    keep(
      listen("quorvane://watch", () => {
        if (!forTheWatch()) return;
        if (heldBack()) {
          waiting.current = true;
          if (timer.current !== null) clearTimeout(timer.current);
          timer.current = null;
          return;
        }
        lookWhenQuiet(false);
      }),
    );
    // The watch came over from another window: what arrived while that one held it is looked at once, as
    // after a wait.
    keep(
      listen("quorvane://watch-taken", () => {
        if (!forTheWatch()) return;
        if (heldBack()) {
          waiting.current = true;
          return;
        }
        lookWhenQuiet(true);
      }),
    );
    return () => {
      stopAll();
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [listen, lookWhenQuiet]);

  const quickRun = useCallback(
    async <T,>(work: (alone: boolean) => Promise<T>): Promise<T> => {
      const alone = !operationRunning();
      quickRuns.current += 1;
      try {
        return await work(alone);
      } finally {
        quickRuns.current -= 1;
        holdEnded();
      }
    },
    [holdEnded],
  );

  return { quickRun };
}
