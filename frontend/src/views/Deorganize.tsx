import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { memo } from "preact/compat";
import {
  Check,
  CircleCheck,
  Clock,
  Copy,
  ExternalLink,
  FileText,
  FolderOpen,
  FolderOutput,
  HardDrive,
  RotateCcw,
  Terminal,
  TriangleAlert,
  X,
} from "lucide-preact";
import { formatBytes, formatCount, formatDuration } from "../lib/format";
import type { DeorganizeLogLine, DeorganizeSummary } from "../lib/types";
import { ModalDialog } from "../components/ModalDialog";
import { useModalFocus } from "../components/modalFocus";
import { WindowedList } from "../components/WindowedList";
import type { Tail } from "../hooks/useFrameBatchedTail";

export function levelClass(level: string): string {
  switch (level) {
    case "error":
      return "lv-error";
    case "warn":
      return "lv-warn";
    case "success":
      return "lv-success";
    case "action":
      return "lv-action";
    default:
      return "lv-other";
  }
}

/** Lines the live log draws: the newest ones, about three boxes' worth; a line above them counts the
 *  others (the report holds them all). Every frame of a fast run draws them anew, so they are kept few. */
export const LIVE_LOG_SHOWN = 30;

export function LiveLog({ tail }: { tail: Tail<DeorganizeLogLine> }) {
  const box = useRef<HTMLDivElement>(null);
  const end = useRef<HTMLDivElement>(null);
  // The newest line in view, in the box and in the page, at once: an animation per frame of lines
  // arriving by the thousand would never settle.
  useLayoutEffect(() => {
    if (box.current) box.current.scrollTop = box.current.scrollHeight;
    end.current?.scrollIntoView?.({ block: "end" });
  }, [tail]);
  const earlier = tail.total - tail.newest.length;
  return (
    <div class="live-log" ref={box} data-testid="live-log" data-count={tail.total}>
      <div class="live-log-head">
        <Terminal size={13} /> Live Execution Log
      </div>
      {earlier > 0 ? <div class="log-line log-time" data-testid="live-log-earlier">{`… ${formatCount(earlier)} earlier lines`}</div> : null}
      {tail.newest.map((line, i) => (
        // Keyed by place, not by line: a frame of new lines rewrites the texts of the rows drawn rather
        // than making new rows and dropping the old.
        <LiveLogLine key={i} line={line} />
      ))}
      <div ref={end} />
    </div>
  );
}

// While the log is filling up, the rows drawn keep their lines and are not drawn again.
const LiveLogLine = memo(function LiveLogLine({ line }: { line: DeorganizeLogLine }) {
  return (
    <div class="log-line">
      <span class="log-time">{`[${line.timestamp}]`}</span>
      <span class={levelClass(line.level)}>{line.message}</span>
    </div>
  );
});

export function DeorganizeDialog({
  open,
  targets,
  onAddMore,
  onRemoveTarget,
  onConfirm,
  onCancel,
}: {
  open: boolean;
  targets: string[];
  onAddMore: () => void;
  onRemoveTarget: (path: string) => void;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const many = targets.length > 1;
  return (
    <ModalDialog
      open={open}
      title={many ? `Deorganize Folders (${targets.length})` : "Deorganize Folder"}
      icon={<FolderOutput size={18} class="accent-text" />}
      confirmLabel="Deorganize Now"
      onConfirm={onConfirm}
      onCancel={onCancel}
    >
      <p>
        This will recursively scan all subfolders inside the selected target directory/directories and bring all nested files
        directly up into their root folder (the exact reverse of organizing).
      </p>
      <div class="row-between">
        <strong>{many ? `Target Folders (${targets.length})` : "Target Folder"}</strong>
        <button type="button" class="btn btn-sm btn-ghost" onClick={onAddMore}>
          <FolderOpen size={14} /> Add more…
        </button>
      </div>
      <div class="target-list">
        {targets.map((path) => (
          <div class="target-box" key={path}>
            <HardDrive size={14} />
            <span>{path}</span>
            {many ? (
              <button
                type="button"
                class="btn btn-ghost btn-icon"
                title="Remove from target list"
                aria-label="Remove from target list"
                onClick={() => onRemoveTarget(path)}
              >
                <X size={13} />
              </button>
            ) : null}
          </div>
        ))}
      </div>
      <ul class="point-list">
        <li>
          <strong>Flatten nested structure:</strong> Scans all subdirectories and brings all nested files back into their respective
          root folder.
        </li>
        <li>
          <strong>Conflict safety:</strong> Files with duplicate names will be automatically disambiguated (e.g. <code>file (1).ext</code>
          ) to prevent any data loss.
        </li>
        <li>
          <strong>Folder cleanup:</strong> Emptied category, subcategory, and date folders will be safely pruned.
        </li>
        <li>
          <strong>1-Click Undo:</strong> Every relocation is recorded in the session journal and can be restored back anytime.
        </li>
      </ul>
    </ModalDialog>
  );
}

// The report's lists draw only the rows in view; these match the style sheet (.report-list,
// .report-log): a two-line row with its gap, a log line, the boxes' greatest height.
const REPORT_ROW_PX = 46;
const LOG_ROW_PX = 18;
const REPORT_BOX_PX = 280;

/** Every log line as "[time] [LEVEL] message", one per line, for the clipboard. */
export function logsAsText(lines: DeorganizeLogLine[]): string {
  return lines.map((l) => `[${l.timestamp}] [${String(l.level).toUpperCase()}] ${l.message}`).join("\n");
}

export function DeorganizeSummaryDialog({
  result,
  open,
  onClose,
  onUndo,
  onReveal,
  writeClipboard = (text: string) => navigator.clipboard.writeText(text),
}: {
  result: DeorganizeSummary | null;
  open: boolean;
  onClose: () => void;
  onUndo: (sessionId: string) => Promise<boolean>;
  onReveal: (path: string) => void;
  writeClipboard?: (text: string) => Promise<void>;
}) {
  const [tab, setTab] = useState<"files" | "logs">("files");
  const [fileFilter, setFileFilter] = useState("");
  const [logFilter, setLogFilter] = useState("");
  const [undoing, setUndoing] = useState(false);
  const [undone, setUndone] = useState(false);
  const [copied, setCopied] = useState(false);
  const titleId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  const doneButton = useRef<HTMLButtonElement>(null);
  // A report is read, not filled in: focus goes onto "Done" even when the moved-files filter is shown.
  useModalFocus(open && result !== null, dialog, () => (doneButton.current && !doneButton.current.disabled ? doneButton.current : null));

  useEffect(() => {
    setTab("files");
    setFileFilter("");
    setLogFilter("");
    setUndone(false);
    setCopied(false);
  }, [result]);

  const logs = useMemo(() => result?.logs ?? [], [result]);
  const moved = useMemo(() => result?.movedItems ?? [], [result]);
  const fileNeedle = fileFilter.trim().toLowerCase();
  const logTrimmed = logFilter.trim();
  const logNeedle = logTrimmed.toLowerCase();
  // The lower-case text each filter looks in, made once when its filter is first used rather than on
  // every keystroke (and not at all for a report that is only read).
  const movedText = useMemo(
    () => (fileNeedle === "" ? [] : moved.map((m) => `${m.fileName}\u0000${m.sourcePath}\u0000${m.destinationPath}`.toLowerCase())),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [moved, fileNeedle === ""],
  );
  const logText = useMemo(
    () => (logNeedle === "" ? [] : logs.map((l) => `${l.message}\u0000${String(l.level)}`.toLowerCase())),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [logs, logNeedle === ""],
  );
  const shownMoved = useMemo(
    () => (fileNeedle === "" ? moved : moved.filter((_, i) => movedText[i].includes(fileNeedle))),
    [moved, movedText, fileNeedle],
  );
  const shownLogs = useMemo(
    () => (logNeedle === "" ? logs : logs.filter((l, i) => logText[i].includes(logNeedle) || l.timestamp.includes(logTrimmed))),
    [logs, logText, logNeedle, logTrimmed],
  );

  if (!open || !result) return null;
  const problems = result.filesFailed > 0 || result.failures.length > 0;
  const several = result.rootFolder.includes("; ");

  const undo = async () => {
    setUndoing(true);
    try {
      if (await onUndo(result.sessionId)) setUndone(true);
    } finally {
      setUndoing(false);
    }
  };

  const copy = async () => {
    try {
      await writeClipboard(logsAsText(logs));
      setCopied(true);
      setTimeout(() => setCopied(false), 2000);
    } catch {
      // A clipboard that refuses is not reported.
    }
  };

  const figures: Array<[string, string, string, typeof FileText]> = [
    ["Files Moved", formatCount(result.filesMoved), `of ${result.totalFilesFound} found`, FileText],
    ["Total Size", formatBytes(result.totalBytes), "moved to root", HardDrive],
    ["Cleaned Folders", String(result.emptyDirsRemoved), "empty subdirs removed", FolderOutput],
    ["Collision Renames", String(result.renamedCollisions), "safely disambiguated", Copy],
    ["Duration", formatDuration(result.durationMs), "execution time", Clock],
  ];

  return (
    <div
      class="modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && !undoing) onClose();
      }}
    >
      <div
        ref={dialog}
        class="report"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onMouseDown={(e) => e.stopPropagation()}
      >
        <div class="report-head">
          <div class={`report-tile ${problems ? "problem" : ""}`}>
            <FolderOutput size={18} />
          </div>
          <div style={{ flex: "1", minWidth: "0" }}>
            <div class="report-title" id={titleId}>
              Deorganize Report
            </div>
            <div class="faint small">{several ? `Folders: ${result.rootFolder}` : `Root: ${result.rootFolder}`}</div>
          </div>
          <button type="button" class="btn btn-ghost btn-icon" aria-label="Close" disabled={undoing} onClick={onClose}>
            <X size={16} />
          </button>
        </div>
        <div class="report-body">
          {undone ? (
            <div class="report-banner">
              <CircleCheck size={16} /> Deorganize has been fully undone. All files were restored to their original subfolders.
            </div>
          ) : null}
          <div class="figure-grid">
            {figures.map(([label, value, sub, Icon]) => (
              <div class="figure" key={label}>
                <div class="figure-label">
                  <Icon size={13} /> {label}
                </div>
                <div class="figure-value">{value}</div>
                <div class="figure-sub">{sub}</div>
              </div>
            ))}
          </div>
          {result.failures.length > 0 ? (
            <div>
              <div class="row danger-text">
                <TriangleAlert size={14} />
                <strong>{`Failed Files (${result.failures.length})`}</strong>
              </div>
              <WindowedList
                class="report-list"
                testId="failure-list"
                items={result.failures}
                rowHeight={REPORT_ROW_PX}
                maxHeight={REPORT_BOX_PX}
                renderRow={(f) => (
                  <>
                    <div class="danger-text ellipsis" title={f.sourcePath}>
                      <strong>{f.sourcePath}</strong>
                    </div>
                    <div class="small ellipsis" title={f.message}>
                      {f.message}
                    </div>
                  </>
                )}
              />
            </div>
          ) : null}
          <div class="row-between">
            <div class="row">
              <button type="button" class={`btn btn-sm ${tab === "files" ? "btn-accent" : ""}`} onClick={() => setTab("files")}>
                {`Moved Files (${moved.length})`}
              </button>
              <button type="button" class={`btn btn-sm ${tab === "logs" ? "btn-accent" : ""}`} onClick={() => setTab("logs")}>
                {`Execution Log (${logs.length})`}
              </button>
            </div>
            {tab === "files" && moved.length > 5 ? (
              <input
                class="input"
                style={{ maxWidth: "260px" }}
                type="text"
                placeholder="Filter moved files…"
                value={fileFilter}
                onInput={(e) => setFileFilter((e.currentTarget as HTMLInputElement).value)}
              />
            ) : null}
          </div>
          {tab === "files" ? (
            moved.length === 0 ? (
              <div class="faint">No files needed to be moved. All files were already at the root level.</div>
            ) : shownMoved.length === 0 ? (
              <div class="faint">{`No files match "${fileFilter}"`}</div>
            ) : (
              <WindowedList
                class="report-list"
                testId="moved-list"
                items={shownMoved}
                rowHeight={REPORT_ROW_PX}
                maxHeight={REPORT_BOX_PX}
                renderRow={(m) => (
                  <div class="row-between">
                    <div style={{ minWidth: "0", flex: "1" }}>
                      <div class="row">
                        <strong class="ellipsis" title={m.fileName}>
                          {m.fileName}
                        </strong>
                        {m.renamed ? (
                          <span class="badge badge-warning" title="Renamed to prevent overwriting existing root file with same name">
                            Renamed (Conflict-safe)
                          </span>
                        ) : null}
                      </div>
                      <div class="faint small ellipsis" title={m.sourcePath}>{`From: ${m.sourcePath}`}</div>
                    </div>
                    <span class="faint small">{m.sizeLabel}</span>
                  </div>
                )}
              />
            )
          ) : (
            <div>
              <div class="row-between" style={{ marginBottom: "8px" }}>
                <input
                  class="input"
                  style={{ maxWidth: "320px" }}
                  type="text"
                  placeholder="Search execution log…"
                  value={logFilter}
                  onInput={(e) => setLogFilter((e.currentTarget as HTMLInputElement).value)}
                />
                <button type="button" class="btn btn-sm btn-ghost" onClick={copy}>
                  {copied ? (
                    <>
                      <Check size={14} class="success-text" /> Copied
                    </>
                  ) : (
                    <>
                      <Copy size={14} /> Copy Logs
                    </>
                  )}
                </button>
              </div>
              {logs.length === 0 ? (
                <div class="report-log" data-testid="report-log">
                  <div class="faint">No log entries available.</div>
                </div>
              ) : (
                <WindowedList
                  class="report-log"
                  testId="report-log"
                  items={shownLogs}
                  rowHeight={LOG_ROW_PX}
                  maxHeight={REPORT_BOX_PX}
                  renderRow={(l) => (
                    <div class="log-line ellipsis" title={l.message}>
                      <span class="log-time">{`[${l.timestamp}]`}</span>
                      <span class={levelClass(l.level)} style={l.level === "error" || l.level === "warn" ? { fontWeight: "700" } : undefined}>
                        {l.message}
                      </span>
                    </div>
                  )}
                />
              )}
            </div>
          )}
        </div>
        <div class="report-foot">
          {!undone && result.filesMoved > 0 ? (
            <button type="button" class="btn" title="Move all files back to their exact original subfolders" disabled={undoing} onClick={undo}>
              <RotateCcw size={14} class={undoing ? "spin" : ""} />
              {undoing ? "Undoing Deorganize…" : "Undo Deorganize"}
            </button>
          ) : null}
          <span class="spacer" />
          <button type="button" class="btn" onClick={() => onReveal(firstFolderOf(result.rootFolder))}>
            <ExternalLink size={14} /> Open Folder
          </button>
          <button ref={doneButton} type="button" class="btn btn-accent" disabled={undoing} onClick={onClose}>
            Done
          </button>
        </div>
      </div>
    </div>
  );
}

/** After a run over several folders the root text joins them with "; ": the first one is opened. */
export function firstFolderOf(rootFolder: string): string {
  const cut = rootFolder.indexOf("; ");
  return cut >= 0 ? rootFolder.slice(0, cut) : rootFolder;
}
