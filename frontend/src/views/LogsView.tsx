import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { memo } from "preact/compat";
import { FolderOpen, Pause, Play, ScrollText, Trash2 } from "lucide-preact";
import { api as realApi } from "../lib/api";
import type { LogEntry } from "../lib/types";
import { useProgressiveCount } from "../hooks/useProgressiveCount";
import { useToasts } from "../components/Toasts";
import { SettingSwitch } from "../components/widgets";

export const LOG_LEVELS = ["TRACE", "DEBUG", "INFO", "WARN", "ERROR"] as const;
export const POLL_INTERVAL_MS = 900;
export const LOGS_PER_REQUEST = 500;
export const MAX_LOG_LINES = 2000;

type LogsApi = Pick<typeof realApi, "getLogs" | "clearLogs">;

export function LogsView({ logDir, reveal, api = realApi }: { logDir: string; reveal: (path: string) => void; api?: LogsApi }) {
  const { notifyError } = useToasts();
  const [lines, setLines] = useState<LogEntry[]>([]);
  const [level, setLevel] = useState<string>("DEBUG");
  const [running, setRunning] = useState(true);
  const [autoScroll, setAutoScroll] = useState(true);
  const lastId = useRef(0);
  const shownLevel = useRef<string | null>(null);
  const box = useRef<HTMLDivElement>(null);
  // The newest lines are drawn first (they are the ones auto-scroll shows); older ones follow, in
  // slices small enough that each costs the page a short task.
  const drawn = useProgressiveCount(lines.length, 200, 150);

  // Polling: one request at once, then one every 900 ms; never two requests at a time, and a reply
  // that arrives after the polling was stopped or restarted is ignored.
  useEffect(() => {
    if (!running) return undefined;
    if (shownLevel.current !== level) {
      shownLevel.current = level;
      lastId.current = 0;
      setLines([]);
    }
    let live = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const poll = async () => {
      timer = null;
      let reply: LogEntry[];
      try {
        reply = await api.getLogs(level, LOGS_PER_REQUEST, lastId.current);
      } catch (err) {
        if (!live) return;
        // The loop ends here; Pause then Resume, a change of level or opening the tab again starts it anew.
        live = false;
        notifyError("Failed to read logs", err);
        return;
      }
      if (!live) return;
      if (Array.isArray(reply) && reply.length > 0) {
        lastId.current = reply[reply.length - 1].id;
        setLines((held) => {
          const next = held.concat(reply);
          return next.length > MAX_LOG_LINES ? next.slice(next.length - MAX_LOG_LINES) : next;
        });
      }
      timer = setTimeout(poll, POLL_INTERVAL_MS);
    };
    void poll();
    return () => {
      live = false;
      if (timer !== null) clearTimeout(timer);
    };
  }, [running, level, api, notifyError]);

  useLayoutEffect(() => {
    if (autoScroll && box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [lines, drawn, autoScroll]);

  const clear = async () => {
    try {
      await api.clearLogs();
      lastId.current = 0;
      setLines([]);
    } catch (err) {
      notifyError("Failed to clear", err);
    }
  };

  return (
    <section class="card logs-card">
      <div class="card-head">
        <div>
          <div class="card-title">
            <ScrollText size={17} />
            <span>System logs</span>
          </div>
          <div class="card-subtitle" data-testid="log-count">{`${lines.length} lines in memory`}</div>
        </div>
        <div class="card-actions">
          <select class="select" style={{ width: "auto" }} aria-label="Level" value={level} onChange={(e) => setLevel((e.currentTarget as HTMLSelectElement).value)}>
            {LOG_LEVELS.map((l) => (
              <option key={l} value={l}>{`${l} and above`}</option>
            ))}
          </select>
          <span title="Auto-scroll to end">
            <SettingSwitch compact on={autoScroll} title="Auto-scroll" onChange={setAutoScroll} />
          </span>
          <button type="button" class="btn btn-sm" onClick={() => setRunning((r) => !r)}>
            {running ? (
              <>
                <Pause size={14} /> Pause
              </>
            ) : (
              <>
                <Play size={14} /> Resume
              </>
            )}
          </button>
          <button type="button" class="btn btn-sm btn-ghost" onClick={() => void clear()}>
            <Trash2 size={14} /> Clear
          </button>
        </div>
      </div>
      <div class="log-box" ref={box} data-testid="log-box">
        {lines.length === 0 ? (
          <div class="faint">No logs for the selected level.</div>
        ) : (
          lines.slice(lines.length - drawn).map((line) => <LogLine key={line.id} line={line} />)
        )}
      </div>
      <div class="logs-foot">
        <span>Full log file: </span>
        <span class="mono" title={logDir}>
          {logDir}
        </span>
        <button type="button" class="btn btn-sm" disabled={logDir === ""} onClick={() => reveal(logDir)}>
          <FolderOpen size={14} /> Open folder
        </button>
      </div>
    </section>
  );
}

// Lines never change once taken in, so a poll that adds lines redraws only the new ones.
const LogLine = memo(function LogLine({ line }: { line: LogEntry }) {
  return (
    <div class="log-line">
      <span class="log-time">{line.timestamp}</span>
      <span class={`log-level lvl-${line.level}`}>{line.level}</span>
      <span class="log-target">{line.target}</span>
      <span class="log-message">
        {line.message}
        {line.fields !== null && line.fields !== undefined ? <span class="faint">{` ${line.fields}`}</span> : null}
      </span>
    </div>
  );
});
