import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { DeorganizeLogLine } from "../lib/types";
import { useFrameBatchedTail, type FrameScheduler } from "../hooks/useFrameBatchedTail";
import { OVERSCAN_ROWS } from "../components/WindowedList";
import { DeorganizeSummaryDialog, LIVE_LOG_SHOWN, LiveLog } from "./Deorganize";

afterEach(cleanup);

/** Animation frames run only when the test says so. */
function manualFrames() {
  const queued = new Map<number, () => void>();
  let next = 1;
  const frames: FrameScheduler = {
    request: (run) => {
      queued.set(next, run);
      return next++;
    },
    cancel: (handle) => void queued.delete(handle),
  };
  const runFrame = () =>
    act(() => {
      const due = [...queued.values()];
      queued.clear();
      due.forEach((run) => run());
    });
  return { frames, runFrame, requested: () => queued.size };
}

const line = (n: number, level = "action"): DeorganizeLogLine => ({ timestamp: `10:00:${n}`, level, message: `line ${n}` });

function mountLiveLog(frames: FrameScheduler) {
  let push: (l: DeorganizeLogLine) => void = () => {};
  let renders = 0;
  function Harness() {
    const log = useFrameBatchedTail<DeorganizeLogLine>(LIVE_LOG_SHOWN, frames);
    push = log.push;
    renders += 1;
    return log.tail.total > 0 ? <LiveLog tail={log.tail} /> : null;
  }
  render(<Harness />);
  return { push: (l: DeorganizeLogLine) => push(l), renders: () => renders };
}

const drawnLines = () => [...screen.getByTestId("live-log").querySelectorAll(".log-line:not([data-testid])")].map((e) => e.textContent ?? "");

describe("live log", () => {
  it("draws the lines that arrive within one frame together, in one render", () => {
    const { frames, runFrame, requested } = manualFrames();
    const log = mountLiveLog(frames);
    const before = log.renders();
    act(() => [1, 2, 3].forEach((n) => log.push(line(n))));
    expect(requested()).toBe(1);
    expect(screen.queryByTestId("live-log")).toBeNull();
    expect(log.renders()).toBe(before);
    runFrame();
    expect(log.renders()).toBe(before + 1);
    expect(drawnLines()).toEqual(["[10:00:1]line 1", "[10:00:2]line 2", "[10:00:3]line 3"]);
    act(() => log.push(line(4)));
    runFrame();
    expect(drawnLines()[drawnLines().length - 1]).toBe("[10:00:4]line 4");
  });

  it.each([[LIVE_LOG_SHOWN - 1], [LIVE_LOG_SHOWN + 1], [30000]])("draws at most the newest lines of %i, with a count of the others", (count) => {
    const { frames, runFrame } = manualFrames();
    const log = mountLiveLog(frames);
    // Spread over several frames, the last one large.
    act(() => {
      for (let n = 1; n <= Math.floor(count / 2); n += 1) log.push(line(n));
    });
    runFrame();
    act(() => {
      for (let n = Math.floor(count / 2) + 1; n <= count; n += 1) log.push(line(n, n === count ? "error" : "action"));
    });
    runFrame();
    const drawn = drawnLines();
    expect(drawn).toHaveLength(Math.min(count, LIVE_LOG_SHOWN));
    expect(drawn[drawn.length - 1]).toBe(`[10:00:${count}]line ${count}`);
    expect(drawn[0]).toBe(`[10:00:${count - drawn.length + 1}]line ${count - drawn.length + 1}`);
    const earlier = screen.queryByTestId("live-log-earlier");
    if (count > LIVE_LOG_SHOWN) expect(earlier?.textContent).toBe(`… ${(count - LIVE_LOG_SHOWN).toLocaleString("en-US")} earlier lines`);
    else expect(earlier).toBeNull();
    const lines = screen.getByTestId("live-log").querySelectorAll(".log-line");
    expect(lines[lines.length - 1].querySelector(".lv-error")?.textContent).toBe(`line ${count}`);
  });

  it("keeps the newest line in view, in the box and in the page, without a smooth scroll", () => {
    const { frames, runFrame } = manualFrames();
    const height = vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockReturnValue(5000);
    const scrollIntoView = vi.fn();
    (HTMLElement.prototype as any).scrollIntoView = scrollIntoView;
    try {
      const log = mountLiveLog(frames);
      act(() => log.push(line(1)));
      runFrame();
      const box = screen.getByTestId("live-log");
      box.scrollTop = 0;
      act(() => log.push(line(2)));
      runFrame();
      expect(box.scrollTop).toBe(5000);
      expect(scrollIntoView).toHaveBeenLastCalledWith({ block: "end" });
      expect(scrollIntoView.mock.calls.some(([options]) => options?.behavior === "smooth")).toBe(false);
    } finally {
      height.mockRestore();
      delete (HTMLElement.prototype as any).scrollIntoView;
    }
  });
});

describe("report lists at 30,000 files", () => {
  const COUNT = 30000;
  const summary = {
    sessionId: "d1",
    rootFolder: "/home/u/a",
    totalFilesFound: COUNT,
    filesMoved: COUNT,
    filesFailed: COUNT,
    totalBytes: 1,
    emptyDirsRemoved: 0,
    renamedCollisions: 0,
    durationMs: 900,
    cancelled: false,
    failures: Array.from({ length: COUNT }, (_, i) => ({ sourcePath: `/home/u/a/x/bad${i}.txt`, message: "denied" })),
    movedItems: Array.from({ length: COUNT }, (_, i) => ({
      fileName: `f${i}.txt`,
      sourcePath: `/home/u/a/d${i % 30}/f${i}.txt`,
      destinationPath: `/home/u/a/f${i}.txt`,
      sizeLabel: "1 KB",
      renamed: false,
    })),
    logs: Array.from({ length: COUNT }, (_, i) => ({ timestamp: `10:00:00.${i}`, level: i % 2 ? "info" : "warn", message: `Moved f${i}.txt` })),
  };
  const mount = () => render(<DeorganizeSummaryDialog result={summary} open onClose={vi.fn()} onUndo={vi.fn(async () => true)} onReveal={vi.fn()} />);
  const rows = (testId: string) => [...screen.getByTestId(testId).querySelectorAll<HTMLElement>(".window-row")];
  // The boxes are at most 280 px high: 7 rows of 46 px or 16 lines of 18 px, plus the rows drawn around them.
  const bound = (rowPx: number) => Math.ceil(280 / rowPx) + 2 * OVERSCAN_ROWS;

  it("draws a bounded number of rows of each list, the whole height reserved for scrolling", () => {
    mount();
    for (const [testId, rowPx] of [["moved-list", 46], ["failure-list", 46]] as const) {
      expect(rows(testId).length).toBeGreaterThan(0);
      expect(rows(testId).length).toBeLessThanOrEqual(bound(rowPx));
      expect((screen.getByTestId(testId).firstElementChild as HTMLElement).style.height).toBe(`${COUNT * rowPx}px`);
    }
    expect(rows("moved-list")[0].textContent).toContain("f0.txt");
    fireEvent.click(screen.getByText(`Execution Log (${COUNT})`));
    expect(rows("report-log").length).toBeLessThanOrEqual(bound(18));
    expect(rows("report-log")[0].textContent).toBe("[10:00:00.0]Moved f0.txt");
  });

  it("scrolling shows the later rows at their place", () => {
    mount();
    const list = screen.getByTestId("moved-list");
    list.scrollTop = 20000 * 46;
    fireEvent.scroll(list);
    const drawn = rows("moved-list");
    expect(drawn.length).toBeLessThanOrEqual(bound(46));
    const row = drawn.find((r) => r.textContent?.includes("f20000.txt"));
    expect(row?.style.top).toBe(`${20000 * 46}px`);
    expect(list.textContent).not.toContain("f0.txt");
  });

  it("filters as the user types and draws the matches from the top", () => {
    mount();
    const list = () => screen.getByTestId("moved-list");
    list().scrollTop = 20000 * 46;
    fireEvent.scroll(list());
    fireEvent.input(screen.getByPlaceholderText("Filter moved files…"), { target: { value: "F2999" } });
    // f2999, f29990 … f29999
    expect(list().getAttribute("data-count")).toBe("11");
    expect(rows("moved-list").map((r) => r.querySelector("strong")?.textContent)).toEqual([
      "f2999.txt",
      ...Array.from({ length: 10 }, (_, i) => `f2999${i}.txt`),
    ]);
    fireEvent.input(screen.getByPlaceholderText("Filter moved files…"), { target: { value: "/D7/" } });
    expect(list().getAttribute("data-count")).toBe(String(COUNT / 30));
    expect(rows("moved-list").length).toBeLessThanOrEqual(bound(46));
    fireEvent.click(screen.getByText(`Execution Log (${COUNT})`));
    fireEvent.input(screen.getByPlaceholderText("Search execution log…"), { target: { value: "WARN" } });
    expect(screen.getByTestId("report-log").getAttribute("data-count")).toBe(String(COUNT / 2));
    expect(rows("report-log")[0].textContent).toBe("[10:00:00.0]Moved f0.txt");
  });
});
