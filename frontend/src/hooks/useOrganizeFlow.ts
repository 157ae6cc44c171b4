// The Organize state that outlives the tab: the folder list, the analysis on show, the last run's
// report (and its restore, once History undid that run), which long operation the page is running and
// its progress.
//
// The core holds one plan at a time, and "Run organization" runs that one. So the plan on show is always
// the core's: whatever replaces the core's plan (a quick organize analyzes and, when it runs, clears it)
// either shows its own plan or withdraws the one on show, saying why (`withdrawPlan`). The same holds for
// what makes the plan on show stale: a folder of it taken out of the list, and a deorganize or a restore
// that moved its files (the core drops such a plan and says so with "quorvane://plan-withdrawn"). A run
// names the plan on show, and the core runs no other.
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { api as realApi, pickFolders as realPickFolders, type Api } from "../lib/api";
import { listen as realListen, subscriptions } from "../lib/bridge";
import type {
  AppSettings,
  DeorganizeSummary,
  ExecutionReport,
  OrganizationPlan,
  ProgressEvent,
  ScanReport,
  UndoReport,
} from "../lib/types";
import type { ToastApi } from "../components/Toasts";
import { formatCount } from "../lib/format";

export type BusyKind = "analyze" | "apply" | "undo" | "deorganize";

/** The steps of a run after its last transfer: every file is handled, so a cancellation could spare nothing. */
export const RUN_FINISHING_PHASES: ReadonlySet<string> = new Set(["flush", "verify", "cleanup"]);

/** Said of a run that ended before the cancellation the user asked for could stop it. */
export const LATE_CANCEL_TEXT = "The run finished before it could be cancelled.";

export interface OrganizeDeps {
  api?: Api;
  toasts: ToastApi;
  pickFolders?: (title: string, multiple: boolean) => Promise<string[] | null>;
  listen?: (event: string, handler: (payload: unknown) => void) => Promise<() => void>;
  /**
   * Asks the user for the vault password (the dialog a sealed run uses) when a restore needs it; resolves
   * true once the vault took one, false when the user gave up. Without it such a restore fails as any other.
   */
  askVaultPassword?: () => Promise<boolean>;
}

export interface OrganizeFlow {
  roots: string[];
  scan: ScanReport | null;
  plan: OrganizationPlan | null;
  result: ExecutionReport | null;
  /** The restore of the run whose report is on show, once an undo of its session has answered. */
  resultUndone: UndoReport | null;
  /** Whether the user asked to cancel the run on show and it finished before it could stop. */
  resultCancelTooLate: boolean;
  busy: BusyKind | null;
  progress: ProgressEvent | null;
  /** Whether the running operation can still stop: busy, and not a run past its last transfer. */
  canCancel: boolean;
  /** Whether a long operation runs now (read at call time, not at the last draw). */
  isBusy: () => boolean;
  /** Whether a plan is on show, waiting to be run (read at call time). */
  hasPlan: () => boolean;
  addFolders: () => Promise<void>;
  addFolderPaths: (paths: string[]) => void;
  removeFolder: (path: string) => void;
  clearFolders: () => void;
  clearResults: () => void;
  analyze: (roots?: string[]) => Promise<void>;
  applyPlan: () => Promise<void>;
  undoSession: (sessionId: string) => Promise<UndoReport | null>;
  cancel: () => Promise<void>;
  setItemCategory: (index: number, categoryId: string) => Promise<void>;
  bulkSetCategory: (indices: number[], categoryId: string) => Promise<void>;
  applySimilarCategories: (index: number, categoryId: string) => Promise<void>;
  setItemsIncluded: (indices: number[], included: boolean) => Promise<void>;
  resetOverrides: () => Promise<void>;
  refreshPlan: () => Promise<void>;
  /**
   * Settings another window saved, in force in the core: a plan on show whose operation or conflict policy
   * they change is rebuilt (or withdrawn when the core no longer holds it).
   */
  followSettings: (record: AppSettings) => void;
  loadAnalysis: (scan: ScanReport, plan: OrganizationPlan) => void;
  /** Shows the report of a run made outside `applyPlan`: it is done, so no plan stays on show. */
  showResult: (report: ExecutionReport) => void;
  /**
   * Takes the plan on show (and its scan) away because the core no longer holds it, and says why with a
   * warning toast whose message is `why`. Does nothing without a plan on show; returns whether it withdrew one.
   */
  withdrawPlan: (why: string) => boolean;
  previewEmptyDirs: () => Promise<string[]>;
  deorganizeFolders: (folders: string[]) => Promise<DeorganizeSummary | null>;
  deorganizeFolder: (folder: string) => Promise<DeorganizeSummary | null>;
}

/** Why a plan was withdrawn, by the operation the core named in "quorvane://plan-withdrawn". */
export const WITHDRAWN_BY: Record<string, string> = {
  deorganize: "The deorganize moved files of the plan you were reviewing. Analyze again for a new plan.",
  undo: "The restore moved files of the plan you were reviewing. Analyze again for a new plan.",
};

/** A folder as the list and a plan's roots spell it: trimmed, without a final "/" (the root "/" stays). */
function folderKey(path: string): string {
  const trimmed = path.trim();
  return trimmed.length > 1 ? trimmed.replace(/\/+$/, "") || "/" : trimmed;
}

/** Whether a restore failed only because the vault password it needs to open sealed files is not held. */
export function needsVaultPassword(err: unknown): boolean {
  const e = err as { code?: unknown; message?: unknown } | null;
  return e?.code === "INVALID_INPUT" && typeof e.message === "string" && e.message.includes("vault password required");
}

const HELD_BY = /A later session \((.+?)\) (?:put|set|moved|copied) /;

/**
 * The later runs that hold files of a restore, as its failures name them (as their rows in History read:
 * "move of 12/15/2026, 08:40 PM · 239 files", with what tells the row apart where another reads the same),
 * each once with the number of files of the restore it holds, in the order the failures met them.
 */
export function laterRunsHolding(report: UndoReport): Array<{ run: string; files: number }> {
  const held = new Map<string, number>();
  for (const failure of report.failures ?? []) {
    const named = typeof failure?.message === "string" ? HELD_BY.exec(failure.message) : null;
    if (named) held.set(named[1], (held.get(named[1]) ?? 0) + 1);
  }
  return [...held].map(([run, files]) => ({ run, files }));
}

/**
 * What the restore's toast adds when later runs hold its files: which to restore first, each named as its
 * History row reads (with that run's own file count), and how many of the failed files they hold.
 */
export function heldByText(report: UndoReport): string {
  const later = laterRunsHolding(report);
  if (later.length === 0) return "";
  const holding = later.reduce((sum, { files }) => sum + files, 0);
  const them = holding >= report.failed ? (holding === 1 ? "it" : "them") : `${formatCount(holding)} of them`;
  const runs = later.map(({ run }) => `the ${run}`);
  return later.length === 1
    ? ` A later run holds ${them}: restore ${runs[0]} from History first.`
    : ` Later runs hold ${them}: restore ${runs.join(" and ")} from History first.`;
}

const CONFLICT_POLICY_LABELS: Record<string, string> = { rename: "Rename", skip: "Skip", overwrite: "Overwrite" };

/**
 * What a rebuilt plan's run does differently from the plan it replaced (its operation, its conflict
 * policy), in words for a toast; empty when it runs the same way.
 */
export function runChangeText(before: OrganizationPlan, after: OrganizationPlan): string {
  const parts: string[] = [];
  if (after.operation !== before.operation) {
    parts.push(
      after.operation === "copy"
        ? "Run organization now copies the files; the originals will remain in place."
        : "Run organization now moves the files.",
    );
  }
  if (after.conflictPolicy !== before.conflictPolicy && after.conflictPolicy) {
    parts.push(`On a name conflict: ${CONFLICT_POLICY_LABELS[after.conflictPolicy] ?? after.conflictPolicy}.`);
  }
  return parts.join(" ");
}

const startProgress = (phase: string): ProgressEvent => ({ phase, processed: 0, total: null, current: "", failed: 0 });

/**
 * Merges paths into a folder list: each is trimmed, empty ones are skipped, and a path already in the list
 * (exact text: Linux file names are case-sensitive) is not added twice. Returns the new list and how many
 * paths were added.
 */
export function mergeFolderPaths(current: string[], paths: string[]): { roots: string[]; added: number } {
  const roots = [...current];
  let added = 0;
  for (const raw of paths) {
    if (typeof raw !== "string") continue;
    const path = raw.trim();
    if (path.length === 0 || roots.includes(path)) continue;
    roots.push(path);
    added += 1;
  }
  return { roots, added };
}

export function useOrganizeFlow(deps: OrganizeDeps): OrganizeFlow {
  const api = deps.api ?? realApi;
  const pickFolders = deps.pickFolders ?? realPickFolders;
  const listen = deps.listen ?? realListen;
  const { notify, notifyError } = deps.toasts;

  const [roots, setRoots] = useState<string[]>([]);
  const [scan, setScan] = useState<ScanReport | null>(null);
  const [plan, setPlanState] = useState<OrganizationPlan | null>(null);
  const [result, setResultState] = useState<ExecutionReport | null>(null);
  const [resultUndone, setResultUndone] = useState<UndoReport | null>(null);
  const [resultCancelTooLate, setResultCancelTooLate] = useState(false);
  const [busy, setBusyState] = useState<BusyKind | null>(null);
  const [progress, setProgress] = useState<ProgressEvent | null>(null);

  // Event handlers and chained operations read these, not the values captured at the last draw.
  const rootsRef = useRef<string[]>([]);
  const busyRef = useRef<BusyKind | null>(null);
  const planRef = useRef<OrganizationPlan | null>(null);
  // The folders the plan on show was made from, as the list gave them.
  const planFoldersRef = useRef<string[]>([]);
  const withdrawRef = useRef<(why: string) => boolean>(() => false);
  const resultRef = useRef<ExecutionReport | null>(null);
  const progressRef = useRef<ProgressEvent | null>(null);
  // Whether the user asked to cancel the run going on.
  const cancelAskedRef = useRef(false);

  const setBusy = (kind: BusyKind | null) => {
    busyRef.current = kind;
    setBusyState(kind);
  };
  const isBusy = useCallback(() => busyRef.current !== null, []);
  const hasPlan = useCallback(() => planRef.current !== null, []);
  const setPlan = (next: OrganizationPlan | null) => {
    planRef.current = next;
    setPlanState(next);
  };
  const setResult = (next: ExecutionReport | null, cancelTooLate = false) => {
    resultRef.current = next;
    setResultState(next);
    setResultUndone(null);
    setResultCancelTooLate(cancelTooLate);
  };
  const showProgress = (next: ProgressEvent | null) => {
    progressRef.current = next;
    setProgress(next);
  };
  const updateRoots = (next: string[]) => {
    rootsRef.current = next;
    setRoots(next);
  };

  useEffect(() => {
    const { keep, stopAll } = subscriptions();
    keep(
      listen("quorvane://progress", (payload) => {
        if (!busyRef.current || !payload || typeof payload !== "object") return;
        const event = payload as ProgressEvent;
        showProgress(event.phase === "done" ? null : event);
      }),
    );
    keep(
      listen("quorvane://plan-withdrawn", (payload) => {
        const by = payload && typeof payload === "object" ? (payload as { by?: unknown }).by : null;
        withdrawRef.current(WITHDRAWN_BY[typeof by === "string" ? by : ""] ?? "Files of the plan you were reviewing moved. Analyze again for a new plan.");
      }),
    );
    return stopAll;
  }, [listen]);

  const addFolderPaths = useCallback(
    (paths: string[]) => {
      const { roots: next, added } = mergeFolderPaths(rootsRef.current, paths);
      if (added > 0) updateRoots(next);
      else if (paths.length > 0) notify("info", "Folder is already in the list");
    },
    [notify],
  );

  const addFolders = useCallback(async () => {
    try {
      const picked = await pickFolders("Select folders to organize", true);
      if (picked && picked.length > 0) addFolderPaths(picked);
    } catch (err) {
      notifyError("Failed to select folder", err);
    }
  }, [pickFolders, addFolderPaths, notifyError]);

  // A folder the plan on show was made from takes the plan with it: the plan would still move its files.
  const removeFolder = useCallback((path: string) => {
    updateRoots(rootsRef.current.filter((root) => root !== path));
    const plan = planRef.current;
    if (!plan) return;
    const key = folderKey(path);
    const planned = [...planFoldersRef.current, ...plan.roots].some((root) => folderKey(root) === key);
    if (planned) {
      withdrawRef.current(`You took ${path} out of the list; the plan you were reviewing would still move its files. Analyze again for a new plan.`);
    }
  }, []);

  const clearResults = useCallback(() => {
    setScan(null);
    setPlan(null);
    setResult(null);
  }, []);

  const clearFolders = useCallback(() => {
    updateRoots([]);
    clearResults();
  }, [clearResults]);

  const loadAnalysis = useCallback((nextScan: ScanReport, nextPlan: OrganizationPlan) => {
    planFoldersRef.current = [...nextPlan.roots];
    setScan(nextScan);
    setPlan(nextPlan);
    setResult(null);
  }, []);

  const showResult = useCallback((report: ExecutionReport) => {
    setResult(report);
    setPlan(null);
    setScan(null);
  }, []);

  const withdrawPlan = useCallback(
    (why: string) => {
      if (!planRef.current) return false;
      setPlan(null);
      setScan(null);
      notify("warning", "Plan withdrawn", why);
      return true;
    },
    [notify],
  );
  withdrawRef.current = withdrawPlan;

  const analyze = useCallback(
    async (explicitRoots?: string[]) => {
      // One long operation at a time: a second start would only be refused by the core, and its failure
      // path would clear the busy state, the progress and the plan of the operation that runs.
      if (busyRef.current) return;
      const folders = explicitRoots ?? rootsRef.current;
      if (folders.length === 0) {
        notify("warning", "No folder selected", "Add at least one folder.");
        return;
      }
      setBusy("analyze");
      setResult(null);
      showProgress(startProgress("scan"));
      try {
        const reply = await api.analyzeFolders(folders);
        planFoldersRef.current = [...folders];
        setScan(reply.scan);
        setPlan(reply.plan);
        const cacheHits = reply.scan?.cacheHits ?? 0;
        const categories = reply.plan.summary.categories.length;
        notify(
          "success",
          "Analysis complete",
          `${reply.plan.summary.totalItems} files in ${categories} categories.` + (cacheHits > 0 ? ` (${cacheHits} from cache)` : ""),
        );
        const issues = reply.scan?.issues ?? [];
        if (issues.length > 0) notify("warning", `${issues.length} paths skipped`, "See the Logs tab for details.");
      } catch (err) {
        setPlan(null);
        setScan(null);
        notifyError("Analysis failed", err);
      } finally {
        setBusy(null);
        showProgress(null);
      }
    },
    [api, notify, notifyError],
  );

  const applyPlan = useCallback(async () => {
    const shown = planRef.current;
    if (busyRef.current || !shown) return;
    setBusy("apply");
    showProgress(startProgress("execute"));
    cancelAskedRef.current = false;
    try {
      const report = await api.applyPlan(shown.id, rootsRef.current);
      const cancelTooLate = cancelAskedRef.current && !report.cancelled && !report.journalError;
      const late = cancelTooLate ? ` ${LATE_CANCEL_TEXT}` : "";
      setResult(report, cancelTooLate);
      setPlan(null);
      setScan(null);
      if (report.journalError) {
        notify("error", "Organization stopped", `${report.succeeded} files were moved before it stopped. ${report.journalError}`);
      } else if (report.cancelled) {
        notify(
          "warning",
          "Organization cancelled",
          `${report.succeeded} files were moved before cancellation. You can restore them from History.`,
        );
      } else if (report.failed > 0) {
        notify("warning", "Organization completed with errors", `${report.succeeded} succeeded, ${report.failed} failed.${late}`);
      } else {
        const extras: string[] = [];
        if (report.verified > 0) extras.push(`${report.verified} verified`);
        if (report.emptyDirsRemoved > 0) extras.push(`${report.emptyDirsRemoved} empty folders removed`);
        notify(
          "success",
          "Organization complete",
          `${report.succeeded} files organized` + (extras.length > 0 ? ` · ${extras.join(", ")}` : "") + "." + late,
        );
      }
    } catch (err) {
      // The core no longer holds the plan on show (it went stale, or another replaced it): it ran nothing.
      if ((err as { code?: unknown } | null)?.code === "NO_ACTIVE_PLAN") {
        withdrawRef.current("The plan you were reviewing is no longer current, and nothing was moved. Analyze again for a new plan.");
      } else {
        notifyError("Organization failed", err);
      }
    } finally {
      setBusy(null);
      showProgress(null);
    }
  }, [api, notify, notifyError]);

  const askVaultPassword = deps.askVaultPassword;
  const undoSession = useCallback(
    async (sessionId: string): Promise<UndoReport | null> => {
      if (busyRef.current) return null;
      for (;;) {
        setBusy("undo");
        showProgress(startProgress("undo"));
        let asked = false;
        try {
          const report = await api.undoSession(sessionId);
          // The run on show was this session: its report no longer says what stands on disk.
          if (resultRef.current && resultRef.current.sessionId === sessionId) setResultUndone(report);
          if (report.failed > 0) {
            notify("warning", "Partial restore", `${report.restored} files restored, ${report.failed} failed.` + heldByText(report));
          } else {
            notify("success", "Restore complete", `${report.restored} files moved back.`);
          }
          return report;
        } catch (err) {
          // A sealed run's restore checks the password before it moves anything: ask, then restore.
          if (needsVaultPassword(err) && askVaultPassword) {
            asked = true;
          } else {
            notifyError("Restore failed", err);
            return null;
          }
        } finally {
          setBusy(null);
          showProgress(null);
        }
        if (asked && !(await askVaultPassword!())) {
          notify("info", "Restore not started", "The vault password is needed to restore encrypted files.");
          return null;
        }
      }
    },
    [api, notify, notifyError, askVaultPassword],
  );

  const cancel = useCallback(async () => {
    // Past its last transfer a run only finishes: Cancel is not offered then (Escape does nothing).
    const now = progressRef.current;
    if (busyRef.current === "apply" && now && RUN_FINISHING_PHASES.has(now.phase)) return;
    if (busyRef.current === "apply") cancelAskedRef.current = true;
    try {
      await api.cancelOperation();
    } catch (err) {
      notifyError("Failed to cancel", err);
    }
  }, [api, notifyError]);

  const replacePlan = useCallback(
    async (title: string, call: () => Promise<OrganizationPlan>, success?: () => void) => {
      try {
        setPlan(await call());
        success?.();
      } catch (err) {
        notifyError(title, err);
      }
    },
    [notifyError],
  );

  const setItemCategory = useCallback(
    (index: number, categoryId: string) => replacePlan("Failed to change category", () => api.setItemCategory(index, categoryId)),
    [api, replacePlan],
  );

  const bulkSetCategory = useCallback(
    async (indices: number[], categoryId: string) => {
      if (indices.length === 0) return;
      await replacePlan(
        "Bulk category update failed",
        () => api.bulkSetCategory(indices, categoryId),
        () => notify("success", `Category updated for ${indices.length} files`),
      );
    },
    [api, notify, replacePlan],
  );

  const applySimilarCategories = useCallback(
    (index: number, categoryId: string) =>
      replacePlan(
        "Failed to apply to similar files",
        () => api.applySimilarCategories(index, categoryId),
        () => notify("success", "Similar files updated"),
      ),
    [api, notify, replacePlan],
  );

  const setItemsIncluded = useCallback(
    async (indices: number[], included: boolean) => {
      if (indices.length === 0) return;
      await replacePlan("Failed to update selection", () => api.setItemsIncluded(indices, included));
    },
    [api, replacePlan],
  );

  const resetOverrides = useCallback(
    () =>
      replacePlan("Failed to reset", () => api.resetPlanOverrides(), () => notify("info", "Manual changes reverted")),
    [api, notify, replacePlan],
  );

  // A rebuild after a settings change: a plan that now runs otherwise says so, and one the core no longer
  // holds is withdrawn.
  const refreshPlan = useCallback(async () => {
    const before = planRef.current;
    if (!before) return;
    try {
      const next = await api.rebuildPlan();
      // Run or withdrawn meanwhile: the page offers no plan, and shows none again.
      if (!planRef.current) return;
      setPlan(next);
      const change = runChangeText(before, next);
      if (change) notify("info", "Plan rebuilt", change);
    } catch (err) {
      if ((err as { code?: unknown } | null)?.code === "NO_ACTIVE_PLAN") {
        withdrawRef.current("The settings changed and the plan you were reviewing is no longer held. Analyze again for a new plan.");
      } else {
        notifyError("Failed to refresh plan", err);
      }
    }
  }, [api, notify, notifyError]);

  const followSettings = useCallback(
    (record: AppSettings) => {
      const shown = planRef.current;
      // A run going on ends with no plan on show; an analysis going on plans with the settings in force.
      if (!shown || busyRef.current) return;
      if (record.operation !== shown.operation || record.conflictPolicy !== shown.conflictPolicy) void refreshPlan();
    },
    [refreshPlan],
  );

  const previewEmptyDirs = useCallback(async () => {
    try {
      return await api.previewEmptyDirs();
    } catch (err) {
      notifyError("Failed to preview empty folders", err);
      return [];
    }
  }, [api, notifyError]);

  const deorganizeFolders = useCallback(
    async (folders: string[]): Promise<DeorganizeSummary | null> => {
      if (busyRef.current) return null;
      const targets = folders.length > 0 ? folders : rootsRef.current;
      if (targets.length === 0) {
        notify("warning", "No folder specified", "Please choose or add folders to deorganize.");
        return null;
      }
      setBusy("deorganize");
      showProgress(startProgress("deorganize"));
      try {
        const summary = await api.deorganizeFolders(targets);
        if (summary.journalError) {
          notify("error", "Deorganize stopped", `${summary.filesMoved} files were moved before it stopped. ${summary.journalError}`);
        } else if (summary.cancelled) {
          notify(
            "warning",
            "Deorganize cancelled",
            `${summary.filesMoved} files were moved before cancellation. You can restore them anytime.`,
          );
        } else if (summary.filesFailed > 0) {
          notify("warning", "Deorganize completed with errors", `${summary.filesMoved} succeeded, ${summary.filesFailed} failed.`);
        } else if (summary.filesMoved === 0) {
          notify("info", "No nested files found", "All files are already in their root directory.");
        } else {
          const extras: string[] = [];
          if (summary.emptyDirsRemoved > 0) extras.push(`${summary.emptyDirsRemoved} empty folders removed`);
          if (summary.renamedCollisions > 0) extras.push(`${summary.renamedCollisions} renamed for safety`);
          notify(
            "success",
            "Deorganize complete",
            `${summary.filesMoved} files brought to root` + (extras.length > 0 ? ` · ${extras.join(", ")}` : "") + ".",
          );
        }
        return summary;
      } catch (err) {
        notifyError("Deorganize failed", err);
        return null;
      } finally {
        setBusy(null);
        showProgress(null);
      }
    },
    [api, notify, notifyError],
  );

  const deorganizeFolder = useCallback((folder: string) => deorganizeFolders([folder]), [deorganizeFolders]);

  const canCancel = busy !== null && !(busy === "apply" && progress !== null && RUN_FINISHING_PHASES.has(progress.phase));

  return useMemo(
    () => ({
      roots,
      scan,
      plan,
      result,
      resultUndone,
      resultCancelTooLate,
      busy,
      progress,
      canCancel,
      isBusy,
      hasPlan,
      addFolders,
      addFolderPaths,
      removeFolder,
      clearFolders,
      clearResults,
      analyze,
      applyPlan,
      undoSession,
      cancel,
      setItemCategory,
      bulkSetCategory,
      applySimilarCategories,
      setItemsIncluded,
      resetOverrides,
      refreshPlan,
      followSettings,
      loadAnalysis,
      showResult,
      withdrawPlan,
      previewEmptyDirs,
      deorganizeFolders,
      deorganizeFolder,
    }),
    [
      roots, scan, plan, result, resultUndone, resultCancelTooLate, busy, progress, canCancel, isBusy, hasPlan, addFolders, addFolderPaths, removeFolder, clearFolders, clearResults,
      analyze, applyPlan, undoSession, cancel, setItemCategory, bulkSetCategory, applySimilarCategories, setItemsIncluded,
      resetOverrides, refreshPlan, followSettings, loadAnalysis, showResult, withdrawPlan, previewEmptyDirs, deorganizeFolders, deorganizeFolder,
    ],
  );
}
