import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import { ToastProvider } from "./components/Toasts";
import { WATCH_QUIET_MS } from "./hooks/useWatchTiming";
import { coreError, deferred, installFakeShell } from "./test/fakeShell";
import { categories, item, plan, report, scan } from "./test/fixtures";

afterEach(() => {
  cleanup();
  delete (window as any).webkit;
  document.documentElement.removeAttribute("data-theme");
});

const settings = {
  theme: "ocean",
  watchEnabled: true,
  watchFolder: "/home/u/Inbox",
  watchAutoExecute: false,
  watchAutoAnalyze: false,
  useSubcategories: true,
  dateGrouping: "none",
  conflictPolicy: "rename",
  operation: "move",
};
const appInfo = { version: "1.0.0", configDir: "/c", dataDir: "/d", sessionsDir: "/s", logDir: "/l", busy: false, launchFolder: "/home/u/Launch", watchFolder: "/home/u/Inbox", shellInstalled: false };

function start(handlers: Record<string, (args: any) => unknown> = {}, overrides: Record<string, unknown> = {}) {
  const shell = installFakeShell({
    get_settings: () => ({ ...settings, ...overrides }),
    get_categories: () => categories,
    get_app_info: () => appInfo,
    list_sessions: () => [],
    ...handlers,
  });
  render(
    <ToastProvider>
      <App />
    </ToastProvider>,
  );
  return shell;
}

const folders = () => screen.queryAllByTestId("folder-row").map((r) => r.querySelector(".folder-path")!.textContent);
const ready = () => waitFor(() => expect(screen.getByLabelText("Structure")).toBeTruthy());
const flush = () => act(async () => { await new Promise((r) => setTimeout(r, 0)); });
const advance = (ms: number) => act(async () => { await vi.advanceTimersByTimeAsync(ms); });

/** Under fake timers: the user deorganizes the folder list, closes its report, and the watch's quiet time passes. */
async function deorganizeAndClose() {
  fireEvent.click(screen.getByText("Deorganize"));
  fireEvent.click(screen.getByText("Deorganize Now"));
  await advance(10);
  fireEvent.click(screen.getByText("Done"));
  await advance(WATCH_QUIET_MS);
  await advance(10);
}

async function withFakeTimers(body: () => Promise<void>) {
  vi.useFakeTimers();
  try {
    await body();
  } finally {
    vi.useRealTimers();
  }
}

describe("App start-up", () => {
  it("makes the three calls at once, applies the stored theme and lists the launch folder without analyzing", async () => {
    const shell = start();
    expect(screen.getByText("Loading…")).toBeTruthy();
    await ready();
    const startup = shell.calls.filter((c) => !c.cmd.startsWith("plugin:")).map((c) => c.cmd);
    expect(startup.slice(0, 3).sort()).toEqual(["get_app_info", "get_categories", "get_settings"]);
    expect(screen.getByText("Version 1.0.0")).toBeTruthy();
    expect(document.documentElement.getAttribute("data-theme")).toBe("ocean");
    expect(folders()).toEqual(["/home/u/Launch"]);
    expect(shell.callsOf("analyze_folders")).toEqual([]);
  });

  it("asks for categories and app info without waiting for the settings", async () => {
    const pending = deferred<unknown>();
    const shell = start({ get_settings: () => pending.promise });
    await flush();
    expect(shell.callsOf("get_categories")).toHaveLength(1);
    expect(shell.callsOf("get_app_info")).toHaveLength(1);
    expect(screen.getByText("Loading…")).toBeTruthy();
    await act(async () => pending.resolve(settings));
    await ready();
  });

  it("a failed start shows the toast and keeps Loading…", async () => {
    start({ get_categories: () => { throw coreError("IO_ERROR", "broken"); } });
    await waitFor(() => expect(screen.getByText("Failed to start")).toBeTruthy());
    expect(screen.getByText("Loading…")).toBeTruthy();
    expect(screen.getByText("Version —")).toBeTruthy();
    fireEvent.click(screen.getByText("Settings"));
    expect(screen.getByText("Control scanning, analysis, and destination")).toBeTruthy();
  });
});

describe("App events", () => {
  it("counts ERROR alerts only, and opening Logs clears the badge", async () => {
    const shell = start({ get_logs: () => [] });
    await ready();
    act(() => {
      shell.emit("log://alert", { level: "WARN", message: "w" });
      shell.emit("log://alert", { level: "ERROR", message: "e1" });
      shell.emit("log://alert", { level: "ERROR", message: "e2" });
    });
    expect(screen.getByTestId("logs-badge").textContent).toBe("2");
    fireEvent.click(screen.getByText("Logs"));
    expect(screen.queryByTestId("logs-badge")).toBeNull();
    act(() => shell.emit("log://alert", { level: "ERROR", message: "e3" }));
    expect(screen.getByTestId("logs-badge").textContent).toBe("1");
  });

  // A run that was carried out shows its result, as the user's own run does; one that was not shows its plan.
  it.each([
    ["bare folder text", "/home/u/Tray", true, "Quick organize complete", "Organization result"],
    ["object without autoExecute", { folder: "/home/u/Tray" }, true, "Quick organize complete", "Organization result"],
    ["object with autoExecute false", { autoExecute: false, folder: "/home/u/Tray" }, false, "Analysis complete", "Run organization"],
  ])("tray event: %s", async (_name, payload, autoExecute, title, shown) => {
    const p = plan([item(0)]);
    const shell = start({
      quick_organize_folders: (args) => ({ scan, plan: p, executed: args.autoExecute, execution: args.autoExecute ? { ...report, succeeded: 1 } : null }),
      get_thumbnail: () => null,
      get_duplicate_groups: () => [],
    });
    await ready();
    act(() => shell.emit("quorvane://tray-organize", payload));
    await waitFor(() => expect(screen.getByText(title)).toBeTruthy());
    expect(shell.callsOf("quick_organize_folders")).toEqual([{ roots: ["/home/u/Tray"], autoExecute }]);
    expect(folders()).toEqual(["/home/u/Launch", "/home/u/Tray"]);
    expect(screen.getByText(shown)).toBeTruthy();
    expect(screen.queryByText("Analysis summary") !== null).toBe(!autoExecute);
  });

  it("ignores a tray payload without a folder", async () => {
    const shell = start({ quick_organize_folders: () => null });
    await ready();
    act(() => {
      shell.emit("quorvane://tray-organize", { folder: "" });
      shell.emit("quorvane://tray-organize", 5);
    });
    await flush();
    expect(shell.callsOf("quick_organize_folders")).toEqual([]);
  });

  it.each([
    ["watching off", { watchEnabled: false, watchAutoExecute: true }, [], []],
    ["no watched folder", { watchFolder: "", watchAutoExecute: true }, [], []],
    ["neither auto option", {}, [], []],
    ["auto-execute", { watchAutoExecute: true, watchAutoAnalyze: true }, [{ roots: ["/home/u/Inbox"], autoExecute: true, quiet: true }], []],
    ["auto-analyze", { watchAutoAnalyze: true }, [], [{ roots: ["/home/u/Launch", "/home/u/Inbox"] }]],
  ])("watch event: %s", async (_name, overrides, quick, analyze) => {
    const shell = start(
      { quick_organize_folders: () => ({ scan, plan: plan([item(0)]), executed: true, execution: { succeeded: 1 } }), analyze_folders: () => ({ scan, plan: plan([item(0)]) }) },
      overrides,
    );
    await ready();
    await withFakeTimers(async () => {
      act(() => shell.emit("quorvane://watch", { kind: "Create(Any)", path: "/home/u/Inbox/a.txt" }));
      await advance(WATCH_QUIET_MS);
    });
    expect(shell.callsOf("quick_organize_folders")).toEqual(quick);
    expect(shell.callsOf("analyze_folders")).toEqual(analyze);
  });
});

describe("App watch events", () => {
  const watchEvent = (shell: ReturnType<typeof start>, n: number) =>
    act(() => shell.emit("quorvane://watch", { kind: "Create(Any)", path: `/home/u/Inbox/f${n}.txt` }));
  // What a quiet look gets for a folder left with nothing to organize: null when it holds no files at
  // all, an outcome without included items when what it holds is left out.
  const nothingFound = null;
  const nothingIncluded = { scan, plan: plan([item(5, { included: false })]), executed: false, execution: null };
  const toastTitles = () => [...document.querySelectorAll(".toast-title")].map((e) => e.textContent);
  // Every toast title that appears from now on, also of toasts that have gone again.
  const recordToasts = () => {
    const seen: string[] = [];
    new MutationObserver((records) =>
      records.forEach((r) =>
        r.addedNodes.forEach((n) => {
          if (!(n instanceof Element)) return;
          (n.matches(".toast-title") ? [n] : [...n.querySelectorAll(".toast-title")]).forEach((t) => seen.push(t.textContent ?? ""));
        }),
      ),
    ).observe(document.body, { childList: true, subtree: true });
    return seen;
  };

  it("acts once on a burst, after the folder has been quiet; events during its analysis wait while its plan is on show, then lead to one quiet look", async () => {
    const analysis = deferred<unknown>();
    const shell = start(
      { analyze_folders: () => analysis.promise, quick_organize_folders: () => nothingFound, get_thumbnail: () => null, get_duplicate_groups: () => [] },
      { watchAutoAnalyze: true },
    );
    await ready();
    const toasts = recordToasts();
    await withFakeTimers(async () => {
      for (let n = 0; n < 30; n++) {
        watchEvent(shell, n);
        await advance(100);
      }
      await advance(WATCH_QUIET_MS - 101);
      expect(shell.callsOf("analyze_folders")).toEqual([]);
      await advance(1);
      expect(shell.callsOf("analyze_folders")).toHaveLength(1);
      for (let n = 0; n < 10; n++) watchEvent(shell, n);
      await advance(3 * WATCH_QUIET_MS);
      expect(shell.callsOf("quick_organize_folders")).toEqual([]);
      await act(async () => analysis.resolve({ scan, plan: plan([item(0)]) }));
      await advance(10);
      // Its plan is under review: the look waits, however long, and so do later changes.
      await advance(10 * WATCH_QUIET_MS);
      watchEvent(shell, 50);
      await advance(10 * WATCH_QUIET_MS);
      expect(shell.callsOf("quick_organize_folders")).toEqual([]);
      expect(shell.callsOf("analyze_folders")).toHaveLength(1);
      expect(screen.getByLabelText("Category of file0.txt")).toBeTruthy();
      // The user closes the review: one look when the folder has been quiet a second.
      fireEvent.click(screen.getByText("Clear"));
      await advance(WATCH_QUIET_MS - 1);
      expect(shell.callsOf("quick_organize_folders")).toEqual([]);
      await advance(1);
      await advance(10 * WATCH_QUIET_MS);
    });
    expect(shell.callsOf("analyze_folders")).toHaveLength(1);
    // Without auto-execute the look only analyzes; it found nothing, so nothing is shown.
    expect(shell.callsOf("quick_organize_folders")).toEqual([{ roots: ["/home/u/Inbox"], autoExecute: false, quiet: true }]);
    expect(toasts).toEqual(["Analysis complete"]);
  });

  it("a run in the watched folder keeps its Cancel button and progress; its events, also late ones, lead to one quiet look", async () => {
    const run = deferred<unknown>();
    const shell = start(
      {
        analyze_folders: () => ({ scan, plan: plan([item(0), item(1)]) }),
        apply_plan: () => run.promise,
        quick_organize_folders: () => nothingFound,
        get_thumbnail: () => null,
        get_duplicate_groups: () => [],
        list_sessions: () => [],
      },
      { watchAutoAnalyze: true },
    );
    await ready();
    fireEvent.click(screen.getByText("Analyze folders"));
    await waitFor(() => expect(screen.getByText("Run organization")).toBeTruthy());
    fireEvent.click(screen.getByText("Run organization"));
    fireEvent.click(screen.getByText("Yes, run"));
    await waitFor(() => expect(screen.getByText("Moving files")).toBeTruthy());
    await withFakeTimers(async () => {
      for (let n = 0; n < 200; n++) {
        watchEvent(shell, n);
        if (n % 20 === 0) await advance(WATCH_QUIET_MS);
      }
      await advance(3 * WATCH_QUIET_MS);
      expect(screen.getByText("Cancel")).toBeTruthy();
      expect(screen.getByTestId("progress-card")).toBeTruthy();
      expect(shell.callsOf("quick_organize_folders")).toEqual([]);
      await act(async () => run.resolve({ ...report, succeeded: 2 }));
      await advance(10);
      expect(screen.getByText("Organization complete")).toBeTruthy();
      // Many of the run's events reach the page after its reply.
      for (let n = 0; n < 50; n++) {
        watchEvent(shell, n);
        await advance(WATCH_QUIET_MS / 2);
      }
      await advance(3 * WATCH_QUIET_MS);
      expect(shell.callsOf("analyze_folders")).toHaveLength(1);
      expect(shell.callsOf("quick_organize_folders")).toHaveLength(1);
      expect(screen.getByText("Organization result")).toBeTruthy();
      // A change after the folder has been quiet is acted on again.
      watchEvent(shell, 999);
      await advance(WATCH_QUIET_MS);
    });
    expect(shell.callsOf("analyze_folders")).toHaveLength(2);
    expect(shell.callsOf("quick_organize_folders")).toHaveLength(1);
  });

  it("with auto-execute, files arriving during a quick organize are organized after it, by exactly one more run; a run during which nothing arrived is followed by none", async () => {
    const first = deferred<unknown>();
    const outcomes = [
      () => first.promise,
      () => ({ scan, plan: plan([item(1), item(2)]), executed: true, execution: { succeeded: 2 } }),
      () => nothingFound,
    ];
    const shell = start({ quick_organize_folders: () => outcomes[shell.callsOf("quick_organize_folders").length - 1]() }, { watchAutoExecute: true });
    await ready();
    const toasts = recordToasts();
    await withFakeTimers(async () => {
      watchEvent(shell, 0);
      await advance(WATCH_QUIET_MS);
      expect(shell.callsOf("quick_organize_folders")).toHaveLength(1);
      for (let n = 1; n < 50; n++) watchEvent(shell, n);
      await advance(3 * WATCH_QUIET_MS);
      expect(shell.callsOf("quick_organize_folders")).toHaveLength(1);
      await act(async () => first.resolve({ scan, plan: plan([item(0)]), executed: true, execution: { succeeded: 1 } }));
      await advance(WATCH_QUIET_MS - 1);
      expect(shell.callsOf("quick_organize_folders")).toHaveLength(1);
      await advance(1);
      expect(shell.callsOf("quick_organize_folders")).toHaveLength(2);
      // Nothing arrived during the second run (the core reports none of its own moves): no look follows it.
      await advance(10 * WATCH_QUIET_MS);
    });
    expect(shell.callsOf("quick_organize_folders").map((c) => [c.autoExecute, c.quiet])).toEqual([[true, true], [true, true]]);
    // A found file is shown as any quick organize is (the folder is in the list since the first run).
    expect(toasts).toEqual(["Quick organize complete", "Folder is already in the list", "Quick organize complete"]);
    expect(toastTitles()).toEqual([]);
  });

  it("a file arriving just after a run is a burst of its own, looked at when the folder has been quiet a second", async () => {
    const quick = deferred<unknown>();
    const photo = { scan, plan: plan([item(1)]), executed: true, execution: { succeeded: 1 } };
    const shell = start({ quick_organize_folders: () => (shell.callsOf("quick_organize_folders").length === 1 ? quick.promise : photo) }, { watchAutoExecute: true });
    await ready();
    const toasts = recordToasts();
    await withFakeTimers(async () => {
      watchEvent(shell, 0);
      await advance(WATCH_QUIET_MS);
      await act(async () => quick.resolve({ scan, plan: plan([item(0)]), executed: true, execution: { succeeded: 1 } }));
      await advance(10);
      watchEvent(shell, 1);
      await advance(WATCH_QUIET_MS - 1);
      expect(shell.callsOf("quick_organize_folders")).toHaveLength(1);
      await advance(1);
      expect(shell.callsOf("quick_organize_folders")).toHaveLength(2);
      await advance(10 * WATCH_QUIET_MS);
    });
    expect(shell.callsOf("quick_organize_folders").map((c) => c.quiet)).toEqual([true, true]);
    expect(toasts).toEqual(["Quick organize complete", "Folder is already in the list", "Quick organize complete"]);
  });

  it("a look at a folder left with nothing to organize says nothing, where the tray's says it failed", async () => {
    const shell = start(
      { quick_organize_folders: (args) => {
        if (args.quiet) return nothingFound;
        throw coreError("INVALID_INPUT", "Invalid input: No files found to organize with the current filters");
      } },
      { watchAutoExecute: true },
    );
    await ready();
    const toasts = recordToasts();
    await withFakeTimers(async () => {
      watchEvent(shell, 0);
      await advance(3 * WATCH_QUIET_MS);
    });
    expect(shell.callsOf("quick_organize_folders")).toEqual([{ roots: ["/home/u/Inbox"], autoExecute: true, quiet: true }]);
    expect(toasts).toEqual([]);
    act(() => shell.emit("quorvane://tray-organize", "/home/u/Inbox"));
    await flush();
    expect(toasts).toEqual(["Quick organize failed"]);
  });

  it("a look goes to the folder the core watches, where the stored one leads, and lists it once", async () => {
    const shell = start(
      {
        get_app_info: () => ({ ...appInfo, launchFolder: "/data/Pictures", watchFolder: "/data/Pictures" }),
        quick_organize_folders: () => ({ scan, plan: plan([item(0)]), executed: true, execution: { succeeded: 1 } }),
      },
      { watchAutoExecute: true, watchFolder: "/home/u/Pictures-link" },
    );
    await ready();
    await withFakeTimers(async () => {
      watchEvent(shell, 0);
      await advance(3 * WATCH_QUIET_MS);
    });
    expect(shell.callsOf("quick_organize_folders").map((c) => c.roots)).toEqual([["/data/Pictures"]]);
    expect(screen.getAllByTestId("folder-row").map((row) => row.textContent)).toEqual([expect.stringContaining("/data/Pictures")]);
  });

  it.each([
    ["no files", nothingFound],
    ["no file included", nothingIncluded],
  ])("a look that finds nothing (%s) shows nothing: no toast, no folder added, no tab switched, the Organize tab as it was", async (_name, reply) => {
    const first = deferred<unknown>();
    const shell = start(
      { quick_organize_folders: () => (shell.callsOf("quick_organize_folders").length === 1 ? first.promise : reply), get_logs: () => [] },
      { watchAutoExecute: true },
    );
    await ready();
    const toasts = recordToasts();
    await withFakeTimers(async () => {
      watchEvent(shell, 0);
      await advance(WATCH_QUIET_MS);
      watchEvent(shell, 1);
      await act(async () => first.resolve({ scan, plan: plan([item(0)]), executed: true, execution: { succeeded: 1 } }));
      await advance(10);
      fireEvent.click(screen.getByText("Logs"));
      toasts.length = 0;
      await advance(3 * WATCH_QUIET_MS);
    });
    expect(shell.callsOf("quick_organize_folders")).toHaveLength(2);
    expect(toasts).toEqual([]);
    expect(screen.getByText("Live stream of what happens in the app core")).toBeTruthy();
    fireEvent.click(screen.getByText("Organize"));
    expect(folders()).toEqual(["/home/u/Launch", "/home/u/Inbox"]);
    // The first run was carried out: its plan is not on show.
    expect(screen.queryByText("Analysis summary")).toBeNull();
  });

  it("files that arrive while History's restore dialog is open, and during the undo it starts, are looked at once after the undo", async () => {
    const undo = deferred<unknown>();
    const session = { id: "s1", createdAt: "2024-03-15T14:05:00Z", operation: "move", fileCount: 3, totalBytes: 30, outputRoot: "/out", reverted: false };
    const shell = start({ list_sessions: () => [session], undo_session: () => undo.promise, quick_organize_folders: () => nothingFound }, { watchAutoExecute: true });
    await ready();
    fireEvent.click(screen.getByText("History"));
    await waitFor(() => expect(screen.getAllByText("Restore")).toHaveLength(1));
    fireEvent.click(screen.getByText("Restore"));
    await withFakeTimers(async () => {
      watchEvent(shell, 0);
      await advance(3 * WATCH_QUIET_MS);
      fireEvent.click(screen.getAllByText("Restore").find((b) => b.closest(".modal-foot"))!);
      await advance(10);
      expect(shell.callsOf("undo_session")).toEqual([{ sessionId: "s1" }]);
      for (let n = 1; n < 10; n++) watchEvent(shell, n);
      await advance(3 * WATCH_QUIET_MS);
      expect(shell.callsOf("quick_organize_folders")).toEqual([]);
      await act(async () => undo.resolve({ restored: 3, failed: 0 }));
      await advance(WATCH_QUIET_MS - 1);
      expect(shell.callsOf("quick_organize_folders")).toEqual([]);
      await advance(1);
      await advance(10 * WATCH_QUIET_MS);
    });
    expect(shell.callsOf("quick_organize_folders")).toEqual([{ roots: ["/home/u/Inbox"], autoExecute: true, quiet: true }]);
  });

  it("the last events of a watch that has ended (its folder removed) start no look", async () => {
    let watching: string | null = "/home/u/Inbox";
    const shell = start({ get_app_info: () => ({ ...appInfo, watchFolder: watching }), quick_organize_folders: () => nothingFound }, { watchAutoExecute: true });
    await ready();
    await withFakeTimers(async () => {
      watching = null;
      for (let n = 0; n < 5; n++) act(() => shell.emit("quorvane://watch", { kind: "Remove(Any)", path: `/home/u/Inbox/f${n}.txt` }));
      await advance(3 * WATCH_QUIET_MS);
    });
    expect(shell.callsOf("get_app_info")).toHaveLength(2);
    expect(shell.callsOf("quick_organize_folders")).toEqual([]);
    expect(screen.queryByText("Quick organize failed")).toBeNull();
  });

  it("a burst whose quiet second ends while a run goes on is looked at after that run, and after the review of its plan", async () => {
    const analysis = deferred<unknown>();
    const shell = start(
      {
        analyze_folders: () => analysis.promise,
        quick_organize_folders: () => nothingFound,
        apply_plan: () => ({ ...report, succeeded: 1 }),
        get_thumbnail: () => null,
        get_duplicate_groups: () => [],
      },
      { watchAutoExecute: true },
    );
    await ready();
    await withFakeTimers(async () => {
      watchEvent(shell, 0);
      await advance(WATCH_QUIET_MS / 2);
      fireEvent.keyDown(window, { key: "Enter", ctrlKey: true });
      await advance(3 * WATCH_QUIET_MS);
      expect(shell.callsOf("quick_organize_folders")).toEqual([]);
      await act(async () => analysis.resolve({ scan, plan: plan([item(0)]) }));
      await advance(10);
      await advance(10 * WATCH_QUIET_MS);
      expect(shell.callsOf("quick_organize_folders")).toEqual([]);
      fireEvent.click(screen.getByText("Run organization"));
      fireEvent.click(screen.getByText("Yes, run"));
      await advance(10);
      expect(screen.getByText("Organization result")).toBeTruthy();
      await advance(WATCH_QUIET_MS - 11);
      expect(shell.callsOf("quick_organize_folders")).toEqual([]);
      await advance(1);
      await advance(10 * WATCH_QUIET_MS);
    });
    expect(shell.callsOf("analyze_folders")).toHaveLength(1);
    expect(shell.callsOf("quick_organize_folders")).toEqual([{ roots: ["/home/u/Inbox"], autoExecute: true, quiet: true }]);
  });
});

describe("App: the watch beside the user", () => {
  const watchEvent = (shell: ReturnType<typeof start>, n: number) =>
    act(() => shell.emit("quorvane://watch", { kind: "Create(Any)", path: `/home/u/Inbox/f${n}.txt` }));
  const photoRun = () => ({ scan, plan: plan([item(9)]), executed: true, execution: { ...report, succeeded: 1 } });
  const session = { id: "s1", createdAt: "2024-03-15T14:05:00Z", operation: "move", fileCount: 3, totalBytes: 30, outputRoot: "/out", reverted: false };
  const tile = (label: string) => screen.getByText(label, { selector: ".stat-label" }).parentElement!.textContent;
  const heading = () => document.querySelector(".main-header h1")!.textContent;
  // Starts with the watch on auto-execute, and the user's analysis on show as a plan to run.
  const startWithPlanOnShow = async (handlers: Record<string, (args: any) => unknown>) => {
    const shell = start({ quick_organize_folders: photoRun, get_thumbnail: () => null, get_duplicate_groups: () => [], ...handlers }, { watchAutoExecute: true });
    await ready();
    fireEvent.click(screen.getByText("Analyze folders"));
    await waitFor(() => expect(screen.getByText("Run organization")).toBeTruthy());
    return shell;
  };

  it("the plan under review and its open confirmation stay through a burst; Yes, run runs the user's plan, and what arrived is organized after it without taking its result", async () => {
    const users = plan([item(0), item(1), item(2), item(3), item(4, { included: false })], "users-plan");
    const shell = await startWithPlanOnShow({
      analyze_folders: () => ({ scan, plan: users }),
      apply_plan: () => ({ ...report, succeeded: 4, bytesProcessed: 44 }),
      save_settings: (a) => a.settings,
      rebuild_plan: () => { throw coreError("NO_ACTIVE_PLAN", "No active organization plan"); },
    });
    fireEvent.click(screen.getByText("Run organization"));
    const dialog = screen.getByRole("dialog", { name: "Confirm organization" });
    expect(dialog.textContent).toContain("Files to transfer4");
    await withFakeTimers(async () => {
      for (let n = 0; n < 5; n++) watchEvent(shell, n);
      await advance(10 * WATCH_QUIET_MS);
      expect(shell.callsOf("quick_organize_folders")).toEqual([]);
      expect(screen.getByRole("dialog", { name: "Confirm organization" }).textContent).toContain("Files to transfer4");
      expect(document.activeElement?.textContent).toBe("Yes, run");
      fireEvent.click(screen.getByText("Yes, run"));
      await advance(10);
      expect(shell.callsOf("apply_plan")).toEqual([{ planId: "users-plan", roots: expect.any(Array) }]);
      expect(tile("Organized")).toBe("Organized4");
      const sessionsBefore = shell.callsOf("list_sessions").length;
      await advance(WATCH_QUIET_MS - 11);
      expect(shell.callsOf("quick_organize_folders")).toEqual([]);
      await advance(1);
      await advance(10);
      expect(shell.callsOf("quick_organize_folders")).toEqual([{ roots: ["/home/u/Inbox"], autoExecute: true, quiet: true }]);
      expect(screen.getByText("Quick organize complete")).toBeTruthy();
      // The user's result stays; the watch's run is in History, not on show as a plan.
      expect(tile("Organized")).toBe("Organized4");
      expect(screen.queryByText("Analysis summary")).toBeNull();
      expect(screen.queryByText("Run organization")).toBeNull();
      expect(shell.callsOf("list_sessions").length).toBeGreaterThan(sessionsBefore);
      // A setting changed afterwards has no plan to rebuild.
      fireEvent.change(screen.getByLabelText("Structure"), { target: { value: "flat" } });
      await advance(10 * WATCH_QUIET_MS);
    });
    expect(shell.callsOf("save_settings")).toHaveLength(1);
    expect(shell.callsOf("rebuild_plan")).toEqual([]);
    expect(shell.callsOf("quick_organize_folders")).toHaveLength(1);
  });

  it("an open dialog keeps its tab and its focus through a burst, and the folder is looked at once when it closes", async () => {
    const shell = start({ list_sessions: () => [session], quick_organize_folders: photoRun }, { watchAutoExecute: true });
    await ready();
    fireEvent.click(screen.getByText("History"));
    await waitFor(() => expect(screen.getByLabelText("Delete entry from history")).toBeTruthy());
    fireEvent.click(screen.getByLabelText("Delete entry from history"));
    expect(screen.getByRole("dialog", { name: "Delete from history" })).toBeTruthy();
    expect(document.activeElement?.textContent).toBe("Cancel");
    await withFakeTimers(async () => {
      for (let n = 0; n < 5; n++) {
        watchEvent(shell, n);
        await advance(3 * WATCH_QUIET_MS);
      }
      expect(shell.callsOf("quick_organize_folders")).toEqual([]);
      expect(screen.getByRole("dialog", { name: "Delete from history" })).toBeTruthy();
      expect(document.activeElement?.textContent).toBe("Cancel");
      expect(heading()).toBe("History");
      fireEvent.keyDown(window, { key: "Escape" });
      expect(screen.queryByRole("dialog")).toBeNull();
      await advance(WATCH_QUIET_MS - 1);
      expect(shell.callsOf("quick_organize_folders")).toEqual([]);
      await advance(1);
      await advance(10 * WATCH_QUIET_MS);
    });
    expect(shell.callsOf("quick_organize_folders")).toEqual([{ roots: ["/home/u/Inbox"], autoExecute: true, quiet: true }]);
    expect(shell.callsOf("delete_session")).toEqual([]);
  });

  it("a watch run that ends while a dialog is open switches no tab and leaves the dialog and its focus; History shows its session", async () => {
    const run = deferred<unknown>();
    const shell = start({ list_sessions: () => [session], quick_organize_folders: () => run.promise }, { watchAutoExecute: true });
    await ready();
    await withFakeTimers(async () => {
      watchEvent(shell, 0);
      await advance(WATCH_QUIET_MS);
    });
    expect(shell.callsOf("quick_organize_folders")).toHaveLength(1);
    fireEvent.click(screen.getByText("History"));
    await waitFor(() => expect(screen.getByLabelText("Delete entry from history")).toBeTruthy());
    fireEvent.click(screen.getByLabelText("Delete entry from history"));
    const listed = shell.callsOf("list_sessions").length;
    await act(async () => run.resolve(photoRun()));
    await waitFor(() => expect(screen.getByText("Quick organize complete")).toBeTruthy());
    expect(heading()).toBe("History");
    expect(screen.getByRole("dialog", { name: "Delete from history" })).toBeTruthy();
    expect(document.activeElement?.textContent).toBe("Cancel");
    expect(shell.callsOf("list_sessions").length).toBeGreaterThan(listed);
  });

  const summary = {
    sessionId: "d1", rootFolder: "/home/u/Launch", totalFilesFound: 3, filesMoved: 3, filesFailed: 0, totalBytes: 30,
    emptyDirsRemoved: 0, renamedCollisions: 0, durationMs: 5, cancelled: false, failures: [], movedItems: [],
  };

  it("files that arrive while the deorganize dialog is open, and during its run, are organized once its report closes", async () => {
    const run = deferred<unknown>();
    const shell = start({ deorganize_folders: () => run.promise, quick_organize_folders: photoRun }, { watchAutoExecute: true });
    await ready();
    fireEvent.click(screen.getByText("Deorganize"));
    await withFakeTimers(async () => {
      watchEvent(shell, 0);
      await advance(3 * WATCH_QUIET_MS);
      fireEvent.click(screen.getByText("Deorganize Now"));
      for (let n = 1; n < 10; n++) watchEvent(shell, n);
      await act(async () => run.resolve(summary));
      await advance(10);
      expect(screen.getByText("Deorganize Report")).toBeTruthy();
      await advance(10 * WATCH_QUIET_MS);
      expect(shell.callsOf("quick_organize_folders")).toEqual([]);
      fireEvent.click(screen.getByText("Done"));
      await advance(WATCH_QUIET_MS);
      await advance(10 * WATCH_QUIET_MS);
    });
    expect(shell.callsOf("quick_organize_folders")).toEqual([{ roots: ["/home/u/Inbox"], autoExecute: true, quiet: true }]);
  });

  it("a plan on show holds the watch back until a deorganize moves files under it; a new plan holds it again", async () => {
    const shell = await startWithPlanOnShow({ analyze_folders: () => ({ scan, plan: plan([item(0)]) }), deorganize_folders: () => summary });
    await withFakeTimers(async () => {
      watchEvent(shell, 0);
      await advance(10 * WATCH_QUIET_MS);
      expect(shell.callsOf("quick_organize_folders")).toEqual([]);
      await deorganizeAndClose();
      expect(shell.callsOf("quick_organize_folders")).toHaveLength(1);
      // The plan the user analyzes next is under review again: a change waits for it.
      fireEvent.keyDown(window, { key: "Enter", ctrlKey: true });
      await advance(10);
      watchEvent(shell, 1);
      await advance(10 * WATCH_QUIET_MS);
    });
    expect(shell.callsOf("analyze_folders")).toHaveLength(2);
    expect(shell.callsOf("quick_organize_folders")).toHaveLength(1);
    expect(screen.getByText("Run organization")).toBeTruthy();
  });

  it("a look due a second after a dialog closed is kept through a run begun meanwhile, and through the review of its plan", async () => {
    const shell = start(
      { analyze_folders: () => ({ scan, plan: plan([item(0)]) }), apply_plan: () => report, quick_organize_folders: () => null, get_thumbnail: () => null, get_duplicate_groups: () => [] },
      { watchAutoExecute: true },
    );
    await ready();
    fireEvent.keyDown(window, { key: "?" });
    await withFakeTimers(async () => {
      watchEvent(shell, 0);
      await advance(3 * WATCH_QUIET_MS);
      fireEvent.keyDown(window, { key: "Escape" });
      await advance(WATCH_QUIET_MS / 2);
      fireEvent.keyDown(window, { key: "Enter", ctrlKey: true });
      await advance(10);
      expect(screen.getByText("Run organization")).toBeTruthy();
      await advance(10 * WATCH_QUIET_MS);
      expect(shell.callsOf("quick_organize_folders")).toEqual([]);
      fireEvent.click(screen.getByText("Run organization"));
      fireEvent.click(screen.getByText("Yes, run"));
      await advance(10);
      await advance(10 * WATCH_QUIET_MS);
    });
    expect(shell.callsOf("quick_organize_folders")).toEqual([{ roots: ["/home/u/Inbox"], autoExecute: true, quiet: true }]);
  });
});

describe("App shortcuts and settings", () => {
  it("Escape cancels only while busy; ? opens the help", async () => {
    const analysis = deferred<unknown>();
    const shell = start({ analyze_folders: () => analysis.promise, cancel_operation: () => null });
    await ready();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(shell.callsOf("cancel_operation")).toEqual([]);
    fireEvent.keyDown(window, { key: "Enter", ctrlKey: true });
    await waitFor(() => expect(screen.getByText("Work in progress…")).toBeTruthy());
    fireEvent.keyDown(window, { key: "Escape" });
    await flush();
    expect(shell.callsOf("cancel_operation")).toEqual([{}]);
    await act(async () => analysis.resolve(null));
    fireEvent.keyDown(window, { key: "?" });
    expect(screen.getByRole("dialog", { name: "Keyboard shortcuts" })).toBeTruthy();
    // While it is open the shortcuts leave the page behind it alone.
    fireEvent.keyDown(window, { key: "Enter", ctrlKey: true });
    fireEvent.keyDown(window, { key: "o", ctrlKey: true });
    await flush();
    expect(shell.callsOf("analyze_folders")).toHaveLength(1);
    expect(shell.callsOf("plugin:dialog|open")).toEqual([]);
  });

  it("a refused option change puts the previous value back and rebuilds nothing", async () => {
    const shell = start({ save_settings: () => { throw coreError("INVALID_INPUT", "nope"); }, rebuild_plan: () => null });
    await ready();
    const select = screen.getByLabelText("Date grouping") as HTMLSelectElement;
    fireEvent.change(select, { target: { value: "year" } });
    expect(shell.callsOf("save_settings")[0]).toEqual({ settings: { ...settings, dateGrouping: "year" }, base: settings });
    await waitFor(() => expect(screen.getByText("Failed to save setting")).toBeTruthy());
    expect((screen.getByLabelText("Date grouping") as HTMLSelectElement).value).toBe("none");
    expect(shell.callsOf("rebuild_plan")).toEqual([]);
  });

  it("an accepted change rebuilds the plan on show", async () => {
    const shell = start({
      save_settings: (a) => a.settings,
      analyze_folders: () => ({ scan, plan: plan([item(0)]) }),
      rebuild_plan: () => plan([item(0)], "plan-2"),
      get_thumbnail: () => null,
      get_duplicate_groups: () => [],
    });
    await ready();
    fireEvent.click(screen.getByText("Analyze folders"));
    await waitFor(() => expect(screen.getByText("Analysis summary")).toBeTruthy());
    fireEvent.change(screen.getByLabelText("Structure"), { target: { value: "flat" } });
    await waitFor(() => expect(shell.callsOf("rebuild_plan")).toHaveLength(1));
    expect(shell.callsOf("save_settings")[0].settings.useSubcategories).toBe(false);
  });

  it("opening History loads the sessions; the footer shows the version", async () => {
    const shell = start();
    await ready();
    fireEvent.click(screen.getByText("History"));
    await waitFor(() => expect(shell.callsOf("list_sessions")).toHaveLength(1));
    expect(screen.getByText("Every organization is recorded and can be undone")).toBeTruthy();
  });

  it("a restore the core refuses shows its reason on the History tab and leaves the session restorable", async () => {
    const reasons = [
      "Invalid input: Encrypted files of this session do not open with the current vault password: set the password they were sealed with; a damaged vault file opens with none",
      "Invalid input: The record of this session's last changes could not be added to its journal yet; free some disk space and try again",
    ];
    for (const reason of reasons) {
      const session = { id: "s1", createdAt: "2024-03-15T14:05:00Z", operation: "move", fileCount: 3, totalBytes: 30, outputRoot: "/out", reverted: false };
      const shell = start({
        list_sessions: () => [session],
        undo_session: () => { throw coreError("INVALID_INPUT", reason); },
      });
      await ready();
      fireEvent.click(screen.getByText("History"));
      await waitFor(() => expect(screen.getAllByText("Restore")).toHaveLength(1));
      fireEvent.click(screen.getByText("Restore"));
      fireEvent.click(screen.getAllByText("Restore").find((b) => b.closest(".modal-foot"))!);
      await waitFor(() => expect(screen.getByText(reason)).toBeTruthy());
      expect(screen.getByText("Restore failed")).toBeTruthy();
      expect(shell.callsOf("undo_session")).toEqual([{ sessionId: "s1" }]);
      expect((screen.getByText("Restore").closest("button") as HTMLButtonElement).disabled).toBe(false);
      cleanup();
    }
  });
});

describe("App: a sealed run's restore asks for the vault password", () => {
  it("in the dialog a sealed run uses: a wrong password keeps it, the right one restores; giving up restores nothing", async () => {
    const session = { id: "s1", createdAt: "2024-03-15T14:05:00Z", operation: "move", fileCount: 3, totalBytes: 30, outputRoot: "/out", reverted: false };
    let held = false;
    const shell = start({
      list_sessions: () => [{ ...session, reverted: held }],
      unlock_sensitive_vault: ({ password }: { password: string }) => (held = password === "right"),
      undo_session: () => {
        if (!held) throw coreError("INVALID_INPUT", "Invalid input: Sensitive vault password required to restore encrypted files");
        return { sessionId: "s1", restored: 3, failed: 0, removedDirs: 0, failures: [] };
      },
    });
    await ready();
    fireEvent.click(screen.getByText("History"));
    const restore = async () => {
      await waitFor(() => expect(screen.getAllByText("Restore")).toHaveLength(1));
      fireEvent.click(screen.getByText("Restore"));
      fireEvent.click(screen.getAllByText("Restore").find((b) => b.closest(".modal-foot"))!);
      await waitFor(() => expect(screen.getByRole("dialog", { name: "Unlock sensitive vault" })).toBeTruthy());
    };
    await restore();
    expect(screen.queryByText("Restore failed")).toBeNull();
    fireEvent.click(screen.getByText("Cancel"));
    await waitFor(() => expect(screen.getByText("Restore not started")).toBeTruthy());
    expect(shell.callsOf("undo_session")).toHaveLength(1);

    await restore();
    const field = screen.getByPlaceholderText("Vault password") as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    fireEvent.input(field, { target: { value: "wrong" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(screen.getByText("Wrong vault password")).toBeTruthy());
    // Turning encryption off would not open files already sealed: the restore's warning does not suggest it.
    expect(screen.getByText("Try again: sealed files are restored only with the vault password.")).toBeTruthy();
    expect(screen.getByRole("dialog", { name: "Unlock sensitive vault" })).toBeTruthy();
    fireEvent.input(field, { target: { value: "right" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(screen.getByText("Restore complete")).toBeTruthy());
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(shell.callsOf("undo_session")).toEqual([{ sessionId: "s1" }, { sessionId: "s1" }, { sessionId: "s1" }]);
    expect(shell.callsOf("unlock_sensitive_vault")).toEqual([{ password: "wrong" }, { password: "right" }]);
    expect(screen.queryByText("Restore failed")).toBeNull();
  });
});

describe("App: what the Organize tab shows is what the core holds", () => {
  const watchEvent = (shell: ReturnType<typeof start>) =>
    act(() => shell.emit("quorvane://watch", { kind: "Create(Any)", path: "/home/u/Inbox/photo.jpg" }));
  const users = plan([item(0), item(1)], "users-plan");
  const inbox = plan([item(7, { fileName: "photo.jpg" })], "inbox-plan");
  const summary = {
    sessionId: "d1", rootFolder: "/home/u/Other", totalFilesFound: 3, filesMoved: 3, filesFailed: 0, totalBytes: 30,
    emptyDirsRemoved: 0, renamedCollisions: 0, durationMs: 5, cancelled: false, failures: [], movedItems: [],
  };
  const withdrawnBecause = (why: string) => {
    expect(screen.getByText("Plan withdrawn")).toBeTruthy();
    expect(screen.getByText(`${why} replaced the plan you were reviewing. Analyze again for a new plan.`)).toBeTruthy();
    expect(screen.queryByText("Analysis summary")).toBeNull();
    expect(screen.queryByText("Run organization")).toBeNull();
    expect(folders()).toContain("/home/u/Launch");
  };

  // The user's plan is on show; a deorganize elsewhere leaves it there and lets the watch look again.
  it.each([
    ["runs what arrived", () => ({ scan, plan: inbox, executed: true, execution: { ...report, succeeded: 1 } }), "withdrawn"],
    ["finds files but none included", () => ({ scan, plan: plan([item(7, { included: false })]), executed: false, execution: null }), "withdrawn"],
    ["fails", () => { throw coreError("IO_ERROR", "Input/output error"); }, "withdrawn"],
    ["plans what arrived for review", () => ({ scan, plan: inbox, executed: false, execution: null }), "replaced"],
    ["finds no files at all", () => null, "kept"],
  ])("a plan left on show by a deorganize, then a watched arrival whose look %s: Run runs the core's plan or is not offered", async (_name, look, outcome) => {
    const shell = start(
      {
        analyze_folders: () => ({ scan, plan: users }),
        deorganize_folders: () => summary,
        quick_organize_folders: look,
        apply_plan: () => ({ ...report, sessionId: "s9" }),
        get_thumbnail: () => null,
        get_duplicate_groups: () => [],
      },
      { watchAutoExecute: true },
    );
    await ready();
    fireEvent.click(screen.getByText("Analyze folders"));
    await waitFor(() => expect(screen.getByText("Run organization")).toBeTruthy());
    await withFakeTimers(async () => {
      watchEvent(shell);
      await advance(10 * WATCH_QUIET_MS);
      await deorganizeAndClose();
    });
    expect(shell.callsOf("quick_organize_folders")).toEqual([{ roots: ["/home/u/Inbox"], autoExecute: true, quiet: true }]);
    if (outcome === "withdrawn") {
      withdrawnBecause("Organizing the watched folder /home/u/Inbox");
      return;
    }
    expect(screen.queryByText("Plan withdrawn")).toBeNull();
    expect(screen.getByLabelText(outcome === "kept" ? "Category of file0.txt" : "Category of photo.jpg")).toBeTruthy();
    fireEvent.click(screen.getByText("Run organization"));
    fireEvent.click(screen.getByText("Yes, run"));
    await waitFor(() => expect(screen.getByText("Organization complete")).toBeTruthy());
    expect(shell.callsOf("apply_plan")).toEqual([{ planId: outcome === "kept" ? users.id : inbox.id, roots: expect.any(Array) }]);
  });

  it.each([
    ["with nothing else running, clears the core's plan: the plan on show is withdrawn", false, "withdrawn"],
    ["beside a running deorganize, is refused at its start: the plan on show stays", true, "kept"],
  ])("a tray quick organize that fails %s", async (_name, besideDeorganize, outcome) => {
    const deorganize = deferred<unknown>();
    const shell = start({
      analyze_folders: () => ({ scan, plan: users }),
      deorganize_folders: () => deorganize.promise,
      quick_organize_folders: () => {
        throw besideDeorganize
          ? coreError("INVALID_INPUT", "An operation is already running. Wait for it to finish or cancel it.")
          : coreError("INVALID_INPUT", "No files found to organize with the current filters");
      },
      get_thumbnail: () => null,
      get_duplicate_groups: () => [],
    });
    await ready();
    fireEvent.click(screen.getByText("Analyze folders"));
    await waitFor(() => expect(screen.getByText("Run organization")).toBeTruthy());
    if (besideDeorganize) {
      fireEvent.click(screen.getByText("Deorganize"));
      fireEvent.click(screen.getByText("Deorganize Now"));
      await waitFor(() => expect(screen.getByText("Work in progress…")).toBeTruthy());
    }
    act(() => shell.emit("quorvane://tray-organize", "/home/u/Empty"));
    await waitFor(() => expect(screen.getByText("Quick organize failed")).toBeTruthy());
    await act(async () => deorganize.resolve(summary));
    if (outcome === "withdrawn") {
      withdrawnBecause("The quick organize of /home/u/Empty");
    } else {
      expect(screen.queryByText("Plan withdrawn")).toBeNull();
      expect(screen.getByLabelText("Category of file0.txt")).toBeTruthy();
    }
  });

  const session = (id: string) => ({ id, createdAt: "2024-03-15T14:05:00Z", operation: "move", fileCount: 3, totalBytes: 30, outputRoot: "/home/u/Launch/Organized", reverted: false });
  it.each([
    ["this run's session, whole", "s1", { restored: 3, failed: 0 }, "This run was undone from History: 3 files moved back."],
    ["this run's session, in part", "s1", { restored: 2, failed: 1 }, "This run was partly undone from History: 2 files moved back, 1 failed."],
    ["another session", "s0", { restored: 3, failed: 0 }, null],
  ])("History restoring %s: the result card says whether its run was undone", async (_name, restoredId, undoReport, says) => {
    const shell = start({
      analyze_folders: () => ({ scan, plan: users }),
      apply_plan: () => ({ ...report, sessionId: "s1" }),
      list_sessions: () => [session("s1"), session("s0")],
      undo_session: () => undoReport,
      get_thumbnail: () => null,
      get_duplicate_groups: () => [],
    });
    await ready();
    fireEvent.click(screen.getByText("Analyze folders"));
    await waitFor(() => expect(screen.getByText("Run organization")).toBeTruthy());
    fireEvent.click(screen.getByText("Run organization"));
    fireEvent.click(screen.getByText("Yes, run"));
    await waitFor(() => expect(screen.getByText("Organization result")).toBeTruthy());
    expect(screen.getByText("This action was recorded in History and can be fully undone.")).toBeTruthy();
    fireEvent.click(screen.getByText("History"));
    await waitFor(() => expect(screen.getAllByText("Restore")).toHaveLength(2));
    fireEvent.click(screen.getAllByText("Restore")[restoredId === "s1" ? 0 : 1]);
    fireEvent.click(screen.getAllByText("Restore").find((b) => b.closest(".modal-foot"))!);
    await waitFor(() => expect(screen.getByText(undoReport.failed > 0 ? "Partial restore" : "Restore complete")).toBeTruthy());
    expect(shell.callsOf("undo_session")).toEqual([{ sessionId: restoredId }]);
    fireEvent.click(screen.getByText("Organize"));
    expect(screen.getByText("Organization result")).toBeTruthy();
    if (says === null) {
      expect(screen.getByText("This action was recorded in History and can be fully undone.")).toBeTruthy();
      expect(screen.queryByTestId("result-undone")).toBeNull();
    } else {
      expect(screen.getByTestId("result-undone").textContent!.trim()).toBe(says);
      expect(screen.queryByText("This action was recorded in History and can be fully undone.")).toBeNull();
    }
    // The next run's report is its own again.
    fireEvent.click(screen.getByText("Analyze folders"));
    await waitFor(() => expect(screen.getByText("Run organization")).toBeTruthy());
    fireEvent.click(screen.getByText("Run organization"));
    fireEvent.click(screen.getByText("Yes, run"));
    await waitFor(() => expect(screen.getByText("This action was recorded in History and can be fully undone.")).toBeTruthy());
  });
});
