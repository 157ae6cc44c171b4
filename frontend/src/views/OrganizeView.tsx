import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import {
  ArrowRight,
  Ban,
  CircleCheck,
  ExternalLink,
  FileWarning,
  Folder,
  FolderOpen,
  FolderOutput,
  FolderTree,
  HardDrive,
  Layers,
  ListTree,
  Play,
  RotateCcw,
  Sparkles,
  Trash2,
  X,
} from "lucide-preact";
import { pickFolders as realPickFolders } from "../lib/api";
import { listen as realListen, subscriptions } from "../lib/bridge";
import { fileNameOf, formatBytes, formatCount, formatDuration } from "../lib/format";
import { linuxText } from "../lib/wording";
import type { AppSettings, CategoryDef, DeorganizeLogLine, DeorganizeSummary, ProgressEvent } from "../lib/types";
import { CategoryIcon } from "../components/CategoryIcon";
import { ModalDialog } from "../components/ModalDialog";
import { focusFirstOf, focusLost } from "../components/modalFocus";
import { VaultUnlockDialog } from "../components/VaultUnlockDialog";
import { useToasts } from "../components/Toasts";
import { Card, EmptyState, ProgressBar, SelectField, Spinner, StatTile } from "../components/widgets";
import { LATE_CANCEL_TEXT, type OrganizeFlow } from "../hooks/useOrganizeFlow";
import { DeorganizeDialog, DeorganizeSummaryDialog, LIVE_LOG_SHOWN, LiveLog } from "./Deorganize";
import { useFrameBatchedTail } from "../hooks/useFrameBatchedTail";
import { DuplicateReview } from "./DuplicateReview";
import { PlanTable } from "./PlanTable";
import { PlanTreeView } from "./PlanTreeView";

export const PHASE_LABELS: Record<string, string> = {
  scan: "Scanning folders",
  analyze: "Analyzing files",
  execute: "Moving files",
  flush: "Writing copies to disk",
  verify: "Verifying files",
  cleanup: "Removing empty folders",
  deorganize: "Deorganizing folders",
  undo: "Restoring files",
  done: "Complete",
};

/** The progress panel's title: the phase's label, the transfers said as copies in copy mode. */
export function progressTitle(progress: ProgressEvent, operation: unknown): string {
  if (progress.phase === "execute" && operation === "copy") return "Copying files";
  return PHASE_LABELS[progress.phase] ?? progress.phase;
}

/** The bar's fill in per cent, or null for the indeterminate bar. */
export function progressPercent(progress: ProgressEvent): number | null {
  if (progress.total === null || progress.total === undefined || !(progress.total > 0)) return null;
  return Math.min(100, Math.round((progress.processed / progress.total) * 100));
}

export function progressCountText(progress: ProgressEvent): string {
  // The clean-up has no count: it removes what it finds.
  if (progress.phase === "cleanup") return progress.failed > 0 ? `${progress.failed} errors` : "";
  const base =
    progress.total !== null && progress.total !== undefined && progress.total !== 0
      ? `${formatCount(progress.processed)} / ${formatCount(progress.total)}`
      : `${formatCount(progress.processed)} files`;
  return progress.failed > 0 ? `${base} · ${progress.failed} errors` : base;
}

/** Whether "Run organization" must ask for the vault password first. */
export function needsUnlock(settings: AppSettings, flow: Pick<OrganizeFlow, "plan">): boolean {
  return (
    !!settings.sensitiveEnabled &&
    !!settings.encryptSensitiveFiles &&
    !!flow.plan &&
    flow.plan.items.some((item) => item.included && item.isSensitive)
  );
}

export interface OrganizeViewProps {
  flow: OrganizeFlow;
  settings: AppSettings;
  categories: CategoryDef[];
  patchSettings: (patch: Partial<AppSettings>) => void;
  reveal: (path: string) => void;
  pickFolders?: (title: string, multiple: boolean) => Promise<string[] | null>;
  listen?: (event: string, handler: (payload: unknown) => void) => Promise<() => void>;
}

export function OrganizeView({ flow, settings, categories, patchSettings, reveal, ...deps }: OrganizeViewProps) {
  const pickFolders = deps.pickFolders ?? realPickFolders;
  const listen = deps.listen ?? realListen;
  const { notifyError } = useToasts();
  const busy = flow.busy !== null;
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const flowRef = useRef(flow);
  flowRef.current = flow;

  // The confirmation says what the plan on show will do: it is open for what the plan did when it opened (its
  // operation and conflict policy), so a plan rebuilt meanwhile to do otherwise (a setting changed here or in
  // another window) closes it, to be confirmed afresh.
  const runsAs = flow.plan ? `${flow.plan.operation ?? ""} ${flow.plan.conflictPolicy ?? ""}` : "";
  const runsAsRef = useRef(runsAs);
  runsAsRef.current = runsAs;
  const [confirmFor, setConfirmFor] = useState<string | null>(null);
  const setConfirmOpen = (open: boolean) => setConfirmFor(open ? runsAsRef.current : null);
  const confirmOpen = confirmFor !== null && confirmFor === runsAs;
  useEffect(() => setConfirmFor((opened) => (opened === runsAsRef.current ? opened : null)), [runsAs]);
  const [unlockOpen, setUnlockOpen] = useState(false);
  const [mode, setMode] = useState<"table" | "tree">("table");
  const [dragging, setDragging] = useState(false);
  const [emptyDirs, setEmptyDirs] = useState<string[] | null>(null);
  const [targets, setTargets] = useState<string[]>([]);
  const [deorgOpen, setDeorgOpen] = useState(false);
  const liveLog = useFrameBatchedTail<DeorganizeLogLine>(LIVE_LOG_SHOWN);
  const pushLiveLog = liveLog.push;
  const [report, setReport] = useState<DeorganizeSummary | null>(null);
  const [reportOpen, setReportOpen] = useState(false);

  // Drag and drop and the deorganize log, while this tab is shown.
  useEffect(() => {
    const { keep, stopAll } = subscriptions();
    keep(listen("quorvane://drag-over", () => setDragging(true)));
    keep(listen("quorvane://drag-leave", () => setDragging(false)));
    keep(
      listen("quorvane://drag-drop", (payload) => {
        setDragging(false);
        if (busyRef.current) return;
        const paths = payload && typeof payload === "object" ? (payload as { paths?: unknown }).paths : null;
        if (!Array.isArray(paths)) return;
        const usable = paths.filter((p): p is string => typeof p === "string" && p.length > 0);
        if (usable.length > 0) flowRef.current.addFolderPaths(usable);
      }),
    );
    keep(
      listen("quorvane://deorganize-log", (payload) => {
        if (payload && typeof payload === "object") pushLiveLog(payload as DeorganizeLogLine);
      }),
    );
    return stopAll;
  }, [listen, pushLiveLog]);

  // The same handlers on every draw, so that the memoized plan table is not drawn again on each
  // progress event of a run.
  const planTableHandlers = useMemo(
    () => ({
      onChangeCategory: (i: number, c: string) => void flowRef.current.setItemCategory(i, c),
      onBulkSetCategory: (ids: number[], c: string) => flowRef.current.bulkSetCategory(ids, c),
      onApplySimilar: (i: number, c: string) => void flowRef.current.applySimilarCategories(i, c),
      onToggleIncluded: (ids: number[], inc: boolean) => void flowRef.current.setItemsIncluded(ids, inc),
    }),
    [],
  );

  const plan = flow.plan;
  const scan = flow.scan;
  const result = flow.result;
  const undone = flow.resultUndone;
  const summary = plan?.summary;

  // A plan that went (a quick organize the user asked for from the tray ran it) cannot be run any more.
  useEffect(() => {
    if (plan) return;
    setConfirmOpen(false);
    setUnlockOpen(false);
  }, [plan]);

  const runsOverwriting = (plan?.conflictPolicy ?? settings.conflictPolicy) === "overwrite";

  // A long operation takes away or disables the button that started it, and a result or plan that goes
  // takes its buttons with it. Focus left nowhere so goes to the next control that makes sense: after an
  // analysis its plan's Run, after a run its result's first action, else the button that started it.
  const endedRef = useRef({ busy: flow.busy, result: flow.result !== null, plan: flow.plan !== null });
  useEffect(() => {
    const before = endedRef.current;
    endedRef.current = { busy: flow.busy, result: flow.result !== null, plan: flow.plan !== null };
    if (flow.busy !== null || !focusLost()) return;
    const at = (...names: string[]) => focusFirstOf(names.map((name) => `[data-focus="${name}"]`));
    if (before.busy === "analyze") at("run", "analyze");
    else if (before.busy === "apply") at("result", "run", "analyze");
    else if (before.busy === "deorganize") at("deorganize");
    else if (before.busy !== null) at("result", "run", "analyze");
    else if ((before.result && flow.result === null) || (before.plan && flow.plan === null)) at("run", "analyze");
  }, [flow.busy, flow.result, flow.plan]);

  // A folder taken out of the list takes its Remove with it (and Clear, the whole list): the focus goes to
  // the Remove now in its place, else the one above it, else to Add folder.
  const removedAtRef = useRef<number | null>(null);
  const rootCountRef = useRef(flow.roots.length);
  useEffect(() => {
    const shrank = flow.roots.length < rootCountRef.current;
    rootCountRef.current = flow.roots.length;
    const removedAt = removedAtRef.current;
    removedAtRef.current = null;
    if (!shrank || !focusLost()) return;
    const removes = [...document.querySelectorAll<HTMLElement>('[data-focus="remove-folder"]')];
    const inPlace = removedAt === null ? undefined : removes[Math.min(removedAt, removes.length - 1)];
    if (inPlace && !(inPlace as HTMLButtonElement).disabled) inPlace.focus();
    if (focusLost()) focusFirstOf(['[data-focus="add-folder"]']);
  }, [flow.roots]);

  // A run is started from the plan, below the progress panel: in a small window the panel and the Cancel
  // above it would start out of sight, and the run would seem to do nothing. They are brought into view as
  // the run begins.
  const cancelButton = useRef<HTMLButtonElement>(null);
  const progressCard = useRef<HTMLElement>(null);
  const runShownRef = useRef(false); // this run's panel was brought into view
  useEffect(() => {
    if (flow.busy !== "apply") {
      runShownRef.current = false;
      return;
    }
    if (runShownRef.current || !progressCard.current) return;
    cancelButton.current?.scrollIntoView?.({ block: "nearest" });
    progressCard.current.scrollIntoView?.({ block: "nearest" });
    runShownRef.current = true;
  }, [flow.busy, flow.progress !== null]);

  const runOrganization = () => {
    if (needsUnlock(settings, flow)) setUnlockOpen(true);
    else setConfirmOpen(true);
  };

  const openDeorganize = async () => {
    if (flow.roots.length > 0) {
      setTargets([...flow.roots]);
      setDeorgOpen(true);
      return;
    }
    try {
      const picked = await pickFolders("Select folders to deorganize (flatten)", true);
      if (!picked || picked.length === 0) return;
      flow.addFolderPaths(picked);
      setTargets(picked.map((p) => p.trim()).filter((p) => p.length > 0));
      setDeorgOpen(true);
    } catch (err) {
      notifyError("Failed to select folders", err);
    }
  };

  const addMoreTargets = async () => {
    try {
      const picked = await pickFolders("Select additional folders to deorganize", true);
      if (!picked || picked.length === 0) return;
      setTargets((current) => {
        const next = [...current];
        for (const p of picked) if (!next.includes(p)) next.push(p);
        return next;
      });
      flow.addFolderPaths(picked);
    } catch (err) {
      notifyError("Failed to select folder", err);
    }
  };

  const startDeorganize = async () => {
    const folders = targets.length > 0 ? targets : flow.roots;
    if (folders.length === 0) return;
    setDeorgOpen(false);
    liveLog.clear();
    const summaryReply = await flow.deorganizeFolders(folders);
    if (summaryReply) {
      // The run's panel goes in this task and the report comes in the next: one draw of both at once
      // would hold the window for their sum.
      await new Promise((next) => setTimeout(next, 0));
      setReport(summaryReply);
      setReportOpen(true);
    }
  };

  const previewEmpty = async () => {
    setEmptyDirs(await flow.previewEmptyDirs());
  };

  const progress = flow.progress;

  return (
    <>
      <section class={`card ${dragging ? "drop-active" : ""}`} data-testid="folders-card">
        <div class="card-head">
          <div>
            <div class="card-title">
              <FolderTree size={17} />
              <span>Folders to organize / deorganize</span>
            </div>
            <div class="card-subtitle">
              {flow.roots.length > 0 ? `${flow.roots.length} selected` : "none selected · drag folders here"}
            </div>
          </div>
          <div class="card-actions">
            {flow.roots.length > 0 ? (
              <button type="button" class="btn btn-sm btn-ghost" disabled={busy} onClick={flow.clearFolders}>
                <Trash2 size={14} /> Clear
              </button>
            ) : null}
            <button type="button" class="btn btn-sm btn-accent" data-focus="add-folder" disabled={busy} onClick={() => void flow.addFolders()}>
              <Folder size={14} /> Add folder
            </button>
          </div>
        </div>
        {flow.roots.length === 0 ? (
          <EmptyState icon={<FolderOpen size={34} />}>
            Add one or more folders, or drag them here. The app will scan them and suggest an organized structure without moving anything
            until you approve it.
          </EmptyState>
        ) : (
          <div class="folder-list">
            {flow.roots.map((root, index) => (
              <div class="folder-row" key={root} data-testid="folder-row">
                <div class="folder-tile">
                  <HardDrive size={16} />
                </div>
                <div class="folder-text">
                  <div class="folder-name">{fileNameOf(root)}</div>
                  <div class="folder-path cut-start" title={root}>
                    {root}
                  </div>
                </div>
                <button
                  type="button"
                  class="btn btn-ghost btn-icon"
                  title={linuxText("Open in explorer")}
                  aria-label={linuxText("Open in explorer")}
                  onClick={() => reveal(root)}
                >
                  <ExternalLink size={14} />
                </button>
                <button
                  type="button"
                  class="btn btn-ghost btn-icon"
                  title="Remove"
                  aria-label="Remove"
                  data-focus="remove-folder"
                  disabled={busy}
                  onClick={() => {
                    removedAtRef.current = index;
                    flow.removeFolder(root);
                  }}
                >
                  <X size={14} />
                </button>
              </div>
            ))}
          </div>
        )}
        <div class="options-row">
          <SelectField
            label="Structure"
            value={settings.useSubcategories ? "sub" : "flat"}
            disabled={busy}
            options={[
              { value: "sub", label: "Categories & subcategories" },
              { value: "flat", label: "Main categories only" },
            ]}
            onChange={(v) => patchSettings({ useSubcategories: v === "sub" })}
          />
          <SelectField
            label="Date grouping"
            value={String(settings.dateGrouping ?? "none")}
            disabled={busy}
            options={[
              { value: "none", label: "None" },
              { value: "year", label: "By year" },
              { value: "yearMonth", label: "By year and month" },
            ]}
            onChange={(v) => patchSettings({ dateGrouping: v })}
          />
          <SelectField
            label="On name conflict"
            value={String(settings.conflictPolicy ?? "rename")}
            disabled={busy}
            options={[
              { value: "rename", label: "Rename" },
              { value: "skip", label: "Skip" },
              { value: "overwrite", label: "Overwrite" },
            ]}
            onChange={(v) => patchSettings({ conflictPolicy: v })}
          />
          <SelectField
            label="Action"
            value={settings.operation === "copy" ? "copy" : "move"}
            disabled={busy}
            options={[
              { value: "move", label: "Move" },
              { value: "copy", label: "Copy" },
            ]}
            onChange={(v) => patchSettings({ operation: v === "copy" ? "copy" : "move" })}
          />
          <div class="options-actions">
          {busy ? (
            <button
              ref={cancelButton}
              type="button"
              class="btn btn-lg btn-danger"
              disabled={!flow.canCancel}
              title={flow.canCancel ? undefined : "Every file is handled: the run is finishing and can no longer be cancelled"}
              onClick={() => void flow.cancel()}
            >
              <Ban size={16} /> Cancel
            </button>
          ) : (
            <>
              <button type="button" class="btn btn-lg" data-focus="deorganize" onClick={() => void openDeorganize()}>
                <FolderOutput size={16} /> Deorganize
              </button>
              <button
                type="button"
                class="btn btn-lg btn-accent"
                data-focus="analyze"
                disabled={flow.roots.length === 0}
                onClick={() => void flow.analyze()}
              >
                <Sparkles size={16} /> Analyze folders
              </button>
            </>
          )}
          </div>
        </div>
      </section>

      {progress ? (
        <section class="card" data-testid="progress-card" ref={progressCard}>
          <div class="progress-head">
            <Spinner size={16} />
            <span data-testid="progress-title">{progressTitle(progress, settings.operation)}</span>
            <span class="progress-count">{progressCountText(progress)}</span>
          </div>
          <ProgressBar percent={progressPercent(progress)} />
          {progress.current ? (
            <div class="progress-current cut-start" title={progress.current}>
              {progress.current}
            </div>
          ) : null}
          {progress.phase === "deorganize" && liveLog.tail.total > 0 ? <LiveLog tail={liveLog.tail} /> : null}
        </section>
      ) : null}

      {result ? (
        <Card
          icon={result.failed > 0 || result.journalError ? <FileWarning size={17} class="warning-text" /> : <CircleCheck size={17} class="success-text" />}
          title="Organization result"
          actions={
            <button type="button" class="btn btn-sm btn-ghost" data-focus="result" onClick={flow.clearResults}>
              <X size={14} /> Close
            </button>
          }
        >
          {undone === null ? null : undone.failed > 0 ? (
            <div class="report-banner report-banner-warning" data-testid="result-undone">
              <RotateCcw size={16} />
              {`This run was partly undone from History: ${formatCount(undone.restored)} files moved back, ${formatCount(undone.failed)} failed.`}
            </div>
          ) : (
            <div class="report-banner" data-testid="result-undone">
              <RotateCcw size={16} />
              {`This run was undone from History: ${formatCount(undone.restored)} files moved back.`}
            </div>
          )}
          {flow.resultCancelTooLate ? (
            <div class="report-banner" data-testid="result-cancel-too-late">
              <Ban size={16} />
              {LATE_CANCEL_TEXT}
            </div>
          ) : null}
          <div class="stat-grid">
            <StatTile label="Organized" value={formatCount(result.succeeded)} />
            <StatTile label="Size" value={formatBytes(result.bytesProcessed)} />
            <StatTile label="Skipped" value={formatCount(result.skipped)} />
            <StatTile label="Failures" value={formatCount(result.failed)} sub={result.failed > 0 ? "see Logs" : undefined} />
            <StatTile label="Duration" value={formatDuration(result.durationMs)} />
            {result.verified > 0 ? <StatTile label="Verified" value={formatCount(result.verified)} /> : null}
            {result.emptyDirsRemoved > 0 ? <StatTile label="Empty folders removed" value={formatCount(result.emptyDirsRemoved)} /> : null}
          </div>
          {result.failures && result.failures.length > 0 ? (
            <div class="failure-list">
              {result.failures.slice(0, 6).map((f, i) => (
                <div class="failure-row" key={i}>
                  <span class="mono" title={f.sourcePath}>
                    {fileNameOf(f.sourcePath)}
                  </span>
                  <span class="danger-text">{f.message}</span>
                </div>
              ))}
              {result.failures.length > 6 ? <div class="faint">{`…and ${result.failures.length - 6} more failures`}</div> : null}
            </div>
          ) : null}
          {result.journalError ? (
            <p class="danger-text" role="alert">
              {result.journalError}
            </p>
          ) : null}
          {undone === null && result.recorded !== false ? (
            <p class="faint small">This action was recorded in History and can be fully undone.</p>
          ) : null}
        </Card>
      ) : null}

      {plan && scan && summary ? (
        <Card
          icon={<Layers size={17} />}
          title="Analysis summary"
          actions={<span class="faint small">{`Scan ${formatDuration(scan.durationMs)} · Analysis ${formatDuration(summary.analysisMs)}`}</span>}
        >
          <div class="stat-grid">
            <StatTile label="Files" value={formatCount(summary.totalItems)} sub={`${formatCount(summary.includedItems)} selected`} />
            <StatTile label="Total size" value={formatBytes(summary.totalBytes)} />
            <StatTile label="Categories" value={String(summary.categories.length)} />
            <StatTile label="Warnings" value={formatCount(summary.warnings)} />
            <StatTile label="Low confidence" value={formatCount(summary.lowConfidence)} sub="need review" />
            {settings.detectDuplicates ? <StatTile label="Duplicates" value={formatCount(summary.duplicates)} /> : null}
            {summary.cloudWarnings > 0 ? <StatTile label="Cloud warnings" value={formatCount(summary.cloudWarnings)} /> : null}
            {summary.cacheHits > 0 ? <StatTile label="From cache" value={formatCount(summary.cacheHits)} sub="unchanged files" /> : null}
          </div>
          {settings.detectDuplicates && summary.duplicates > 0 ? (
            <DuplicateReview busy={busy} onExclude={(index) => void flow.setItemsIncluded([index], false)} />
          ) : null}
          <div class="category-grid">
            {summary.categories.map((c) => (
              <div class="category-card" key={c.id}>
                <div class="category-tile" style={{ background: `${c.color}22` }}>
                  <CategoryIcon name={c.icon} color={c.color} size={17} />
                </div>
                <div style={{ minWidth: "0" }}>
                  <div class="category-label">{c.label}</div>
                  <div class="faint small">{`${formatCount(c.count)} files · ${formatBytes(c.bytes)}`}</div>
                </div>
              </div>
            ))}
          </div>
          <div class="destination-row">
            <ArrowRight size={14} />
            <span>
              Destination: <span class="mono">{plan.outputRoot}</span>
            </span>
            <span class="spacer" />
            {settings.cleanupEmptyDirs ? (
              <button type="button" class="btn btn-sm btn-ghost" disabled={busy} onClick={() => void previewEmpty()}>
                Preview empty folders
              </button>
            ) : null}
            <button type="button" class="btn btn-sm btn-ghost" disabled={busy} onClick={() => void flow.resetOverrides()}>
              <RotateCcw size={14} /> Reset changes
            </button>
            <button
              type="button"
              class="btn btn-lg btn-success"
              data-focus="run"
              disabled={busy || summary.includedItems === 0}
              onClick={runOrganization}
            >
              <Play size={16} /> Run organization
            </button>
          </div>
        </Card>
      ) : null}

      {plan && scan ? (
        <Card
          icon={mode === "table" ? <FolderTree size={17} /> : <ListTree size={17} />}
          title="Plan preview"
          subtitle="nothing moves until you click Run"
          actions={
            <>
              <button type="button" class={`btn btn-sm ${mode === "table" ? "toggled" : ""}`} onClick={() => setMode("table")}>
                Table
              </button>
              <button type="button" class={`btn btn-sm ${mode === "tree" ? "toggled" : ""}`} onClick={() => setMode("tree")}>
                Tree
              </button>
            </>
          }
        >
          {mode === "table" ? (
            <PlanTable
              plan={plan}
              categories={categories}
              disabled={busy}
              {...planTableHandlers}
              onReveal={reveal}
            />
          ) : (
            <PlanTreeView planId={plan.id} disabled={busy} />
          )}
        </Card>
      ) : null}

      <VaultUnlockDialog
        open={unlockOpen}
        message="Sensitive files will be encrypted. Enter your vault password to continue."
        onUnlocked={() => {
          setUnlockOpen(false);
          setConfirmOpen(true);
        }}
        onCancel={() => setUnlockOpen(false)}
      />

      <ModalDialog
        open={confirmOpen}
        title="Confirm organization"
        icon={<Play size={18} class="success-text" />}
        confirmLabel="Yes, run"
        confirmVariant="success"
        initialFocus={runsOverwriting ? "cancel" : "confirm"}
        onConfirm={() => {
          setConfirmOpen(false);
          void flow.applyPlan();
        }}
        onCancel={() => setConfirmOpen(false)}
      >
        {summary ? (
          <>
            <p>
              {((plan?.operation ?? settings.operation) === "copy"
                ? "Files will be copied to the new structure and originals will remain in place."
                : "Files will be moved to the new folder structure.") + " This action is recorded and can be fully undone from History."}
            </p>
            <div class="summary-list">
              <div class="summary-row">
                <span>Files to transfer</span>
                <span class="value">{formatCount(summary.includedItems)}</span>
              </div>
              <div class="summary-row">
                <span>Total size</span>
                <span class="value">{formatBytes(summary.totalBytes)}</span>
              </div>
              <div class="summary-row">
                <span>Folders to create</span>
                <span class="value">{`${summary.categories.length}+`}</span>
              </div>
              {summary.warnings > 0 ? (
                <div class="summary-row">
                  <span>Files with warnings</span>
                  <span class="value warning-text">{summary.warnings}</span>
                </div>
              ) : null}
              {runsOverwriting ? (
                <div class="summary-row">
                  <span>Conflict policy</span>
                  <span class="value danger-text">Overwrite</span>
                </div>
              ) : null}
            </div>
          </>
        ) : null}
      </ModalDialog>

      <ModalDialog
        open={emptyDirs !== null}
        title="Empty folders preview"
        icon={<FolderOpen size={18} />}
        confirmLabel="Close"
        onConfirm={() => setEmptyDirs(null)}
        onCancel={() => setEmptyDirs(null)}
      >
        {emptyDirs && emptyDirs.length === 0 ? (
          <p>No empty folders would be removed after organization.</p>
        ) : (
          <div class="mono small">
            {(emptyDirs ?? []).slice(0, 20).map((d, i) => (
              <div key={i}>{d}</div>
            ))}
            {emptyDirs && emptyDirs.length > 20 ? <div class="faint">{`…and ${emptyDirs.length - 20} more`}</div> : null}
          </div>
        )}
      </ModalDialog>

      <DeorganizeDialog
        open={deorgOpen}
        targets={targets}
        onAddMore={() => void addMoreTargets()}
        onRemoveTarget={(path) => setTargets((t) => t.filter((p) => p !== path))}
        onConfirm={() => void startDeorganize()}
        onCancel={() => setDeorgOpen(false)}
      />

      <DeorganizeSummaryDialog
        result={report}
        open={reportOpen}
        onClose={() => setReportOpen(false)}
        onUndo={async (sessionId) => (await flow.undoSession(sessionId)) !== null}
        onReveal={reveal}
      />
    </>
  );
}
