import { useEffect, useRef, useState } from "preact/hooks";
import { memo } from "preact/compat";
import { ArrowRight, Copy, History, RefreshCw, RotateCcw, Search, SquareArrowOutUpRight, Trash2 } from "lucide-preact";
import { api } from "../lib/api";
import { formatBytes, formatCount, formatDate } from "../lib/format";
import { useProgressiveCount } from "../hooks/useProgressiveCount";
import type { HistoryHit, SessionMeta, UndoReport } from "../lib/types";
import { ModalDialog } from "../components/ModalDialog";
import { focusFirstOf, focusLost } from "../components/modalFocus";

export const SEARCH_DELAY_MS = 300;
export const SEARCH_LIMIT = 80;

/** The first destination of a session whose output root lists several, separated by " · ". */
export function firstOutputRoot(outputRoot: string): string {
  const cut = outputRoot.indexOf(" · ");
  return cut >= 0 ? outputRoot.slice(0, cut) : outputRoot;
}

export interface HistoryViewProps {
  sessions: SessionMeta[];
  busy: boolean;
  refresh: () => void;
  undo: (sessionId: string) => Promise<UndoReport | null> | void;
  remove: (sessionId: string) => Promise<void> | void;
  reveal: (path: string) => void;
  searchFileHistory?: (query: string, limit: number) => Promise<HistoryHit[]>;
}

export function HistoryView({ sessions, busy, refresh, undo, remove, reveal, searchFileHistory = api.searchFileHistory }: HistoryViewProps) {
  const [search, setSearch] = useState("");
  const [hits, setHits] = useState<HistoryHit[]>([]);
  const [searching, setSearching] = useState(false);
  const [restoreCandidate, setRestoreCandidate] = useState<SessionMeta | null>(null);
  const [deleteCandidate, setDeleteCandidate] = useState<SessionMeta | null>(null);
  // The session whose restore ended; its row takes the focus back once the list shows how it ended.
  const [restored, setRestored] = useState<string | null>(null);
  // Only the reply to the newest query is taken in; an older one arriving late is dropped.
  const latestQuery = useRef(0);

  useEffect(() => {
    const timer = setTimeout(() => {
      const query = search.trim();
      const ticket = ++latestQuery.current;
      if (query === "") {
        setHits([]);
        setSearching(false);
        return;
      }
      setSearching(true);
      searchFileHistory(query, SEARCH_LIMIT)
        .then((reply) => {
          if (ticket === latestQuery.current) setHits(Array.isArray(reply) ? reply.slice(0, SEARCH_LIMIT) : []);
        })
        .catch(() => undefined)
        .finally(() => {
          if (ticket === latestQuery.current) setSearching(false);
        });
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [search, searchFileHistory]);

  // The restore disabled the row's Restore button while it ran: the focus goes back to that button when it
  // can be pressed again (the restore failed), else on to the row's next control.
  useEffect(() => {
    if (restored === null || busy) return;
    setRestored(null);
    if (!focusLost()) return;
    const row = document.querySelector(`[data-testid=session-row][data-session-id="${restored}"]`);
    if (row) focusFirstOf(["[data-focus=restore]", "[data-focus=delete]"], row);
  }, [restored, busy, sessions]);

  const trimmed = search.trim();
  const drawn = useProgressiveCount(sessions.length);

  return (
    <>
      <section class="card">
        <div class="card-head">
          <div class="card-title">
            <Search size={17} />
            <span>Find a file</span>
          </div>
        </div>
        <div class="input-with-icon search-box">
          <Search size={15} />
          <input
            class="input"
            type="text"
            placeholder="Search by filename or path across all sessions…"
            value={search}
            onInput={(e) => setSearch((e.currentTarget as HTMLInputElement).value)}
          />
        </div>
        {trimmed !== "" ? (
          <div class="hit-list" style={{ marginTop: "14px" }} data-testid="hits">
            {searching ? (
              <div class="faint small">Searching…</div>
            ) : hits.length === 0 ? (
              <div class="faint small">No matches found.</div>
            ) : (
              hits.map((hit) => (
                <div class="hit-row" key={`${hit.sessionId}|${hit.sourcePath}`} data-testid="hit-row">
                  <div class="session-text">
                    <div class="session-title">{hit.fileName}</div>
                    <div class="session-sub" title={hit.destinationPath}>
                      {(hit.reverted ? "Restored · " : "") + formatDate(hit.sessionCreatedAt) + " · " + hit.destinationPath}
                    </div>
                  </div>
                  <button
                    type="button"
                    class="btn btn-ghost btn-icon"
                    title="Open destination"
                    aria-label="Open destination"
                    onClick={() => reveal(hit.destinationPath)}
                  >
                    <SquareArrowOutUpRight size={15} />
                  </button>
                </div>
              ))
            )}
          </div>
        ) : null}
      </section>

      <section class="card">
        <div class="card-head">
          <div>
            <div class="card-title">
              <History size={17} />
              <span>Recorded organizations</span>
            </div>
            <div class="card-subtitle">{`${sessions.length} entries`}</div>
          </div>
          <button type="button" class="btn btn-sm" disabled={busy} onClick={() => refresh()}>
            <RefreshCw size={14} /> Refresh
          </button>
        </div>
        {sessions.length === 0 ? (
          <div class="empty-state">
            <History size={30} />
            <div>No history yet. Every organization you run is recorded here and can be undone.</div>
          </div>
        ) : (
          <div class="session-list">
            {sessions.slice(0, drawn).map((session) => (
              <SessionRow key={session.id} session={session} busy={busy} reveal={reveal} onRestore={setRestoreCandidate} onDelete={setDeleteCandidate} />
            ))}
          </div>
        )}
      </section>

      <ModalDialog
        open={restoreCandidate !== null}
        title="Restore files"
        icon={<RotateCcw size={18} class="warning-text" />}
        confirmLabel="Restore"
        onCancel={() => setRestoreCandidate(null)}
        onConfirm={() => {
          const candidate = restoreCandidate;
          setRestoreCandidate(null);
          if (!candidate) return;
          void Promise.resolve(undo(candidate.id)).finally(() => setRestored(candidate.id));
        }}
      >
        <p>
          {`An attempt will be made to return ${formatCount(restoreCandidate?.fileCount ?? 0)} files to their original locations. Files you moved manually in the meantime may not come back and will be reported as failures.`}
        </p>
      </ModalDialog>

      <ModalDialog
        open={deleteCandidate !== null}
        title="Delete from history"
        icon={<Trash2 size={18} class="danger-text" />}
        confirmLabel="Delete"
        confirmVariant="danger"
        onCancel={() => setDeleteCandidate(null)}
        onConfirm={() => {
          const candidate = deleteCandidate;
          setDeleteCandidate(null);
          if (candidate) void remove(candidate.id);
        }}
      >
        <p>
          Only the history entry is deleted; files are not affected. After deletion, automatic restore of this organization will no longer be
          possible.
        </p>
      </ModalDialog>
    </>
  );
}

// Typing in the search box redraws the view; rows whose session and state did not change stay as drawn.
const SessionRow = memo(function SessionRow({
  session,
  busy,
  reveal,
  onRestore,
  onDelete,
}: {
  session: SessionMeta;
  busy: boolean;
  reveal: (path: string) => void;
  onRestore: (session: SessionMeta) => void;
  onDelete: (session: SessionMeta) => void;
}) {
  return (
    <div class="session-row" data-testid="session-row" data-session-id={session.id}>
      <div class={`session-tile ${session.reverted ? "reverted" : ""}`}>
        {session.operation === "copy" ? <Copy size={16} /> : <ArrowRight size={16} />}
      </div>
      <div class="session-text">
        <div class="session-title">
          {formatDate(session.createdAt)}
          {session.reverted ? <span class="badge badge-restored">Restored</span> : null}
        </div>
        <div class="session-sub">
          {`${formatCount(session.fileCount)} files · ${formatBytes(session.totalBytes)} · ${session.operation === "copy" ? "copy" : "move"}`}
        </div>
        <div class="session-sub" title={session.outputRoot}>
          {session.outputRoot}
        </div>
      </div>
      <button
        type="button"
        class="btn btn-ghost btn-icon"
        title="Open destination folder"
        aria-label="Open destination folder"
        onClick={() => reveal(firstOutputRoot(session.outputRoot))}
      >
        <SquareArrowOutUpRight size={15} />
      </button>
      <button type="button" class="btn btn-sm" data-focus="restore" disabled={busy || session.reverted} onClick={() => onRestore(session)}>
        <RotateCcw size={14} /> Restore
      </button>
      <button
        type="button"
        class="btn btn-ghost btn-icon"
        title="Delete entry from history"
        aria-label="Delete entry from history"
        data-focus="delete"
        disabled={busy}
        onClick={() => onDelete(session)}
      >
        <Trash2 size={15} />
      </button>
    </div>
  );
});
