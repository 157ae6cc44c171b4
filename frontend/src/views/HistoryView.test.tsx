import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../test/fakeShell";
import type { HistoryHit, SessionMeta } from "../lib/types";
import { firstOutputRoot, HistoryView } from "./HistoryView";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const session = (id: string, over: Partial<SessionMeta> = {}): SessionMeta => ({
  id,
  createdAt: "2024-03-15T14:05:00Z",
  operation: "move",
  fileCount: 1204,
  totalBytes: 3.4 * 1024 ** 3,
  outputRoot: "/home/u/A/Organized · /home/u/B/Organized",
  reverted: false,
  ...over,
});

const hit = (n: number, over: Partial<HistoryHit> = {}): HistoryHit => ({
  sessionId: "s1",
  sessionCreatedAt: "2024-03-15T14:05:00Z",
  sourcePath: `/in/invoice${n}.pdf`,
  destinationPath: `/out/PDF/invoice${n}.pdf`,
  reverted: false,
  fileName: `invoice${n}.pdf`,
  ...over,
});

function mount(props: Partial<Parameters<typeof HistoryView>[0]> = {}) {
  const all = {
    sessions: [session("s1"), session("s2", { reverted: true, operation: "copy" })],
    busy: false,
    refresh: vi.fn(),
    undo: vi.fn(),
    remove: vi.fn(),
    reveal: vi.fn(),
    searchFileHistory: vi.fn().mockResolvedValue([]),
    ...props,
  };
  render(<HistoryView {...all} />);
  return all;
}

const type = (text: string) => fireEvent.input(screen.getByPlaceholderText("Search by filename or path across all sessions…"), { target: { value: text } });
const settle = () => act(async () => { await Promise.resolve(); await Promise.resolve(); });

describe("History search", () => {
  it("waits 300 ms after the last keystroke and searches once with the trimmed text and limit 80", async () => {
    const props = mount();
    act(() => { vi.advanceTimersByTime(300); });
    expect(props.searchFileHistory).not.toHaveBeenCalled();
    type("inv");
    act(() => { vi.advanceTimersByTime(200); });
    type(" invoice ");
    act(() => { vi.advanceTimersByTime(299); });
    expect(props.searchFileHistory).not.toHaveBeenCalled();
    act(() => { vi.advanceTimersByTime(1); });
    expect(props.searchFileHistory).toHaveBeenCalledTimes(1);
    expect(props.searchFileHistory).toHaveBeenCalledWith("invoice", 80);
    await settle();
    expect(screen.getByText("No matches found.")).toBeTruthy();
  });

  it("blank text shows no list and calls nothing", () => {
    const props = mount();
    type("   ");
    act(() => { vi.advanceTimersByTime(300); });
    expect(props.searchFileHistory).not.toHaveBeenCalled();
    expect(screen.queryByTestId("hits")).toBeNull();
  });

  it("drops a late reply to an older query", async () => {
    const first = deferred<HistoryHit[]>();
    const second = deferred<HistoryHit[]>();
    const searchFileHistory = vi.fn().mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    mount({ searchFileHistory });
    type("inv");
    act(() => { vi.advanceTimersByTime(300); });
    type("invoice2");
    act(() => { vi.advanceTimersByTime(300); });
    await act(async () => second.resolve([hit(2)]));
    await act(async () => first.resolve([hit(1), hit(11)]));
    expect(screen.getAllByTestId("hit-row").map((r) => r.querySelector(".session-title")!.textContent)).toEqual(["invoice2.pdf"]);
  });

  it("shows at most 80 rows, marks restored hits and keeps hits after a failed search", async () => {
    const many = Array.from({ length: 90 }, (_, i) => hit(i, { reverted: i === 0 }));
    const searchFileHistory = vi.fn().mockResolvedValueOnce(many).mockRejectedValueOnce(new Error("x"));
    const props = mount({ searchFileHistory });
    type("invoice");
    act(() => { vi.advanceTimersByTime(300); });
    await settle();
    const rows = screen.getAllByTestId("hit-row");
    expect(rows).toHaveLength(80);
    expect(rows[0].querySelector(".session-sub")!.textContent).toMatch(/^Restored · \d\d\/\d\d\/\d{4}, \d\d:\d\d [AP]M · \/out\/PDF\/invoice0\.pdf$/);
    fireEvent.click(rows[1].querySelector("button")!);
    expect(props.reveal).toHaveBeenCalledWith("/out/PDF/invoice1.pdf");
    type("invoicex");
    act(() => { vi.advanceTimersByTime(300); });
    await settle();
    expect(screen.getAllByTestId("hit-row")).toHaveLength(80);
  });
});

describe("Recorded organizations", () => {
  it("lists sessions with grouped counts, reverted state and the first destination", () => {
    const props = mount();
    expect(screen.getByText("2 entries")).toBeTruthy();
    const [first, second] = screen.getAllByTestId("session-row");
    expect(first.textContent).toContain("1,204 files · 3.4 GB · move");
    expect(second.textContent).toContain("Restored");
    expect(second.querySelector(".session-tile.reverted")).toBeTruthy();
    expect((screen.getAllByText("Restore")[1].closest("button") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(first.querySelector('[aria-label="Open destination folder"]')!);
    expect(props.reveal).toHaveBeenCalledWith("/home/u/A/Organized");
  });

  it("confirming restore closes the dialog at once and starts the undo; cancelling delete changes nothing", () => {
    const props = mount();
    fireEvent.click(screen.getAllByText("Restore")[0]);
    expect(screen.getByRole("dialog").textContent).toContain("return 1,204 files");
    fireEvent.click(screen.getAllByText("Restore").find((b) => b.closest(".modal-foot"))!);
    expect(props.undo).toHaveBeenCalledWith("s1");
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getAllByLabelText("Delete entry from history")[0]);
    fireEvent.click(screen.getByText("Cancel"));
    expect(props.remove).not.toHaveBeenCalled();
    fireEvent.click(screen.getAllByLabelText("Delete entry from history")[1]);
    fireEvent.click(screen.getByText("Delete"));
    expect(props.remove).toHaveBeenCalledWith("s2");
  });

  it.each([
    ["a restore that brought the run back: the row's next control", true, "Delete entry from history"],
    ["a restore that failed: Restore again", false, "Restore"],
  ])("after %s", async (_name, done, expected) => {
    const restore = deferred<null>();
    const props = { sessions: [session("s0"), session("s1")], busy: false, refresh: vi.fn(), undo: vi.fn(() => restore.promise), remove: vi.fn(), reveal: vi.fn() };
    const view = render(<HistoryView {...props} />);
    const rowButton = () => screen.getAllByTestId("session-row")[1].querySelector<HTMLButtonElement>("[data-focus=restore]")!;
    rowButton().focus();
    fireEvent.click(rowButton());
    fireEvent.click(screen.getAllByText("Restore").find((b) => b.closest(".modal-foot"))!);
    view.rerender(<HistoryView {...props} busy={true} />);
    await act(async () => {
      restore.resolve(null);
      await restore.promise;
    });
    const sessions = [session("s0"), session("s1", { reverted: done })];
    view.rerender(<HistoryView {...props} sessions={sessions} busy={false} />);
    await settle();
    const focused = document.activeElement as HTMLElement;
    expect(focused.closest("[data-testid=session-row]")?.getAttribute("data-session-id")).toBe("s1");
    expect(focused.getAttribute("aria-label") ?? focused.textContent?.trim()).toBe(expected);
  });

  it("while busy: refresh, restore and delete are disabled; search and reveal work", () => {
    mount({ busy: true });
    expect((screen.getByText("Refresh").closest("button") as HTMLButtonElement).disabled).toBe(true);
    for (const b of screen.getAllByText("Restore")) expect((b.closest("button") as HTMLButtonElement).disabled).toBe(true);
    for (const b of screen.getAllByLabelText("Delete entry from history")) expect((b as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getAllByLabelText("Open destination folder")[0] as HTMLButtonElement).disabled).toBe(false);
    expect((screen.getByPlaceholderText("Search by filename or path across all sessions…") as HTMLInputElement).disabled).toBe(false);
  });

  // Three slices (120, 240 more, the last 40) show the slicing as well as a thousand rows would, at
  // a fraction of the drawing; the limit leaves room for a machine busy with other builds.
  it("draws a long list in slices until every session is there", () => {
    mount({ sessions: Array.from({ length: 400 }, (_, i) => session(`s${i}`)) });
    expect(screen.getAllByTestId("session-row")).toHaveLength(120);
    act(() => { vi.advanceTimersByTime(0); });
    expect(screen.getAllByTestId("session-row")).toHaveLength(360);
    act(() => { vi.advanceTimersByTime(0); });
    expect(screen.getAllByTestId("session-row")).toHaveLength(400);
    expect(screen.getByText("400 entries")).toBeTruthy();
  }, 120_000);

  it("shows the empty state", () => {
    mount({ sessions: [] });
    expect(screen.getByText("No history yet. Every organization you run is recorded here and can be undone.")).toBeTruthy();
  });

  it.each([
    ["/a · /b", "/a"],
    ["/only", "/only"],
    ["", ""],
  ])("firstOutputRoot(%j) = %j", (text, first) => expect(firstOutputRoot(text)).toBe(first));
});
