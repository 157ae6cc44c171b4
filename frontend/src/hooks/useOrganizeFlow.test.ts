import { act, renderHook } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import { QuorvaneError } from "../lib/api";
import { deferred } from "../test/fakeShell";
import { item, plan, report, scan } from "../test/fixtures";
import { mergeFolderPaths, useOrganizeFlow } from "./useOrganizeFlow";

function setup(apiOverrides: Record<string, any> = {}, pickFolders = vi.fn()) {
  const toasts = { notify: vi.fn(), notifyError: vi.fn() };
  const handlers = new Map<string, (p: unknown) => void>();
  const listen = vi.fn(async (event: string, handler: (p: unknown) => void) => {
    handlers.set(event, handler);
    return () => handlers.delete(event);
  });
  const api = { ...apiOverrides } as any;
  const hook = renderHook(() => useOrganizeFlow({ api, toasts, listen, pickFolders }));
  return { hook, api, toasts, handlers, pickFolders };
}

describe("mergeFolderPaths", () => {
  it.each([
    ["appends trimmed new paths", ["/a"], [" /b ", "/c"], ["/a", "/b", "/c"], 2],
    ["skips empty and blank paths", [], ["", "   "], [], 0],
    ["skips a path already listed", ["/a"], ["/a"], ["/a"], 0],
    ["keeps two paths that differ only in case", ["/Photos"], ["/photos"], ["/Photos", "/photos"], 1],
    ["skips repeats within one call", [], ["/x", "/x ", "/x"], ["/x"], 1],
  ])("%s", (_name, current, paths, roots, added) => {
    expect(mergeFolderPaths(current, paths)).toEqual({ roots, added });
  });
});

const held = (run: string, rest: string) => ({ sourcePath: "/o/x", message: `Invalid input: A later session (${run}) ${rest}: undo it first` });

describe("useOrganizeFlow", () => {
  it("says when nothing new was added, and removes by exact text", () => {
    const { hook, toasts } = setup();
    act(() => hook.result.current.addFolderPaths(["/a", "/B"]));
    act(() => hook.result.current.addFolderPaths([" /a"]));
    expect(toasts.notify).toHaveBeenCalledWith("info", "Folder is already in the list");
    act(() => hook.result.current.removeFolder("/b"));
    expect(hook.result.current.roots).toEqual(["/a", "/B"]);
    act(() => hook.result.current.removeFolder("/B"));
    expect(hook.result.current.roots).toEqual(["/a"]);
  });

  it("adds picked folders and reports a picker failure", async () => {
    const pick = vi.fn().mockResolvedValueOnce(["/p1", "/p2"]).mockResolvedValueOnce(null).mockRejectedValueOnce(new Error("no"));
    const { hook, toasts } = setup({}, pick);
    await act(() => hook.result.current.addFolders());
    await act(() => hook.result.current.addFolders());
    await act(() => hook.result.current.addFolders());
    expect(pick).toHaveBeenCalledWith("Select folders to organize", true);
    expect(hook.result.current.roots).toEqual(["/p1", "/p2"]);
    expect(toasts.notifyError).toHaveBeenCalledWith("Failed to select folder", expect.any(Error));
  });

  it("refuses to analyze without folders", async () => {
    const analyzeFolders = vi.fn();
    const { hook, toasts } = setup({ analyzeFolders });
    await act(() => hook.result.current.analyze());
    expect(analyzeFolders).not.toHaveBeenCalled();
    expect(toasts.notify).toHaveBeenCalledWith("warning", "No folder selected", "Add at least one folder.");
  });

  it("analyzes: busy with progress while running, then the plan and its toasts", async () => {
    const reply = deferred<any>();
    const p = plan([item(0), item(1, { categoryId: "pdf" })]);
    const { hook, api, toasts, handlers } = setup({ analyzeFolders: vi.fn(() => reply.promise) });
    act(() => hook.result.current.addFolderPaths(["/in"]));
    let run!: Promise<void>;
    act(() => {
      run = hook.result.current.analyze();
    });
    expect(api.analyzeFolders).toHaveBeenCalledWith(["/in"]);
    expect(hook.result.current.busy).toBe("analyze");
    expect(hook.result.current.progress).toEqual({ phase: "scan", processed: 0, total: null, current: "", failed: 0 });
    act(() => handlers.get("quorvane://progress")!({ phase: "analyze", processed: 5, total: 10, current: "/in/a", failed: 0 }));
    expect(hook.result.current.progress?.processed).toBe(5);
    await act(async () => {
      reply.resolve({ scan: { ...scan, cacheHits: 1200, issues: ["/x", "/y"] }, plan: p });
      await run;
    });
    expect(hook.result.current.plan).toBe(p);
    expect(hook.result.current.busy).toBeNull();
    expect(hook.result.current.progress).toBeNull();
    expect(toasts.notify).toHaveBeenCalledWith("success", "Analysis complete", "2 files in 2 categories. (1200 from cache)");
    expect(toasts.notify).toHaveBeenCalledWith("warning", "2 paths skipped", "See the Logs tab for details.");
  });

  it("drops progress events while idle and ends the display on done", async () => {
    const reply = deferred<any>();
    const { hook, handlers } = setup({ applyPlan: vi.fn(() => reply.promise) });
    act(() => hook.result.current.loadAnalysis(scan as any, plan([item(0)])));
    act(() => handlers.get("quorvane://progress")!({ phase: "execute", processed: 1, total: 2, current: "", failed: 0 }));
    expect(hook.result.current.progress).toBeNull();
    let run!: Promise<void>;
    act(() => {
      run = hook.result.current.applyPlan();
    });
    act(() => handlers.get("quorvane://progress")!({ phase: "done", processed: 2, total: 2, current: "", failed: 0 }));
    expect(hook.result.current.progress).toBeNull();
    await act(async () => {
      reply.resolve(report);
      await run;
    });
  });

  it("a cancelled analysis leaves no plan and says so as info", async () => {
    const { hook, toasts } = setup({ analyzeFolders: vi.fn().mockRejectedValue(new QuorvaneError("CANCELLED", "Cancelled")) });
    act(() => hook.result.current.loadAnalysis(scan as any, plan([item(0)])));
    act(() => hook.result.current.addFolderPaths(["/in"]));
    await act(() => hook.result.current.analyze());
    expect(hook.result.current.plan).toBeNull();
    expect(hook.result.current.scan).toBeNull();
    expect(toasts.notifyError).toHaveBeenCalledWith("Analysis failed", expect.objectContaining({ code: "CANCELLED" }));
  });

  const applyCases: Array<[string, any, [string, string, string]]> = [
    ["clean run", { ...report, succeeded: 1500 }, ["success", "Organization complete", "1500 files organized."]],
    ["with extras", { ...report, verified: 3, emptyDirsRemoved: 2 }, ["success", "Organization complete", "3 files organized · 3 verified, 2 empty folders removed."]],
    ["only cleanup", { ...report, emptyDirsRemoved: 1 }, ["success", "Organization complete", "3 files organized · 1 empty folders removed."]],
    ["with failures", { ...report, succeeded: 2, failed: 1 }, ["warning", "Organization completed with errors", "2 succeeded, 1 failed."]],
    ["cancelled", { ...report, succeeded: 2, failed: 1, cancelled: true }, ["warning", "Organization cancelled", "2 files were moved before cancellation. You can restore them from History."]],
    [
      "stopped for its undo record",
      { ...report, succeeded: 2, journalError: "Stopped before the next file because its undo record could not be written: File error at /s/x.pending: No space left on device (os error 28)" },
      ["error", "Organization stopped", "2 files were moved before it stopped. Stopped before the next file because its undo record could not be written: File error at /s/x.pending: No space left on device (os error 28)"],
    ],
  ];
  it.each(applyCases)("apply: %s", async (_name, reply, toast) => {
    const { hook, toasts } = setup({ applyPlan: vi.fn().mockResolvedValue(reply) });
    act(() => hook.result.current.loadAnalysis(scan as any, plan([item(0)])));
    await act(() => hook.result.current.applyPlan());
    expect(toasts.notify).toHaveBeenCalledWith(...toast);
    expect(hook.result.current.result).toEqual(reply);
    expect(hook.result.current.plan).toBeNull();
  });

  it("a run past its last transfer cannot be cancelled; a cancel that came too late is said", async () => {
    const runs = [deferred<typeof report>(), deferred<typeof report>(), deferred<typeof report>()];
    const applyPlan = vi.fn().mockImplementationOnce(() => runs[0].promise).mockImplementationOnce(() => runs[1].promise).mockImplementationOnce(() => runs[2].promise);
    const cancelOperation = vi.fn(async () => null);
    const { hook, handlers, toasts } = setup({ applyPlan, cancelOperation });
    const event = (phase: string) => act(() => handlers.get("quorvane://progress")!({ phase, processed: 5, total: 10, current: "a.txt", failed: 0 }));
    const run = async (index: number, steps: () => Promise<void>, reply: typeof report) => {
      act(() => hook.result.current.loadAnalysis(scan as any, plan([item(0)])));
      let running!: Promise<void>;
      act(() => {
        running = hook.result.current.applyPlan();
      });
      await steps();
      await act(async () => {
        runs[index].resolve(reply);
        await running;
      });
    };

    // Cancelled while transferring, and the run ended before the next file: said as too late.
    await run(0, async () => {
      event("execute");
      expect(hook.result.current.canCancel).toBe(true);
      await act(() => hook.result.current.cancel());
      expect(cancelOperation).toHaveBeenCalledTimes(1);
      // Past the last transfer: Cancel is not offered and a cancel (Escape) sends nothing.
      for (const phase of ["flush", "verify", "cleanup"]) {
        event(phase);
        expect(hook.result.current.canCancel).toBe(false);
        await act(() => hook.result.current.cancel());
      }
      expect(cancelOperation).toHaveBeenCalledTimes(1);
    }, { ...report, verified: 3 });
    expect(toasts.notify).toHaveBeenLastCalledWith("success", "Organization complete", "3 files organized · 3 verified. The run finished before it could be cancelled.");
    expect(hook.result.current.resultCancelTooLate).toBe(true);
    expect(hook.result.current.canCancel).toBe(false);

    // A cancel that stopped the run says so, not "too late".
    await run(1, async () => {
      event("execute");
      await act(() => hook.result.current.cancel());
    }, { ...report, succeeded: 1, cancelled: true });
    expect(toasts.notify).toHaveBeenLastCalledWith("warning", "Organization cancelled", "1 files were moved before cancellation. You can restore them from History.");
    expect(hook.result.current.resultCancelTooLate).toBe(false);

    // A cancel asked for an earlier run is not this run's.
    await run(2, async () => event("execute"), { ...report, succeeded: 2, failed: 1 });
    expect(toasts.notify).toHaveBeenLastCalledWith("warning", "Organization completed with errors", "2 succeeded, 1 failed.");
    expect(hook.result.current.resultCancelTooLate).toBe(false);
  });

  describe("the plan on show never runs files the window no longer offers", () => {
    const analyzed = async (folders: string[], apiOverrides: Record<string, any> = {}) => {
      const p = { ...plan([item(0)], "shown"), roots: folders.map((f) => f.replace(/\/$/, "")) };
      const ctx = setup({ analyzeFolders: vi.fn().mockResolvedValue({ scan, plan: p }), ...apiOverrides });
      act(() => ctx.hook.result.current.addFolderPaths(folders));
      await act(() => ctx.hook.result.current.analyze());
      expect(ctx.hook.result.current.plan?.id).toBe("shown");
      return ctx;
    };

    it.each([
      ["a folder of the plan", ["/home/u/Downloads", "/home/u/Photos"], "/home/u/Photos", true],
      ["a folder of the plan, listed with a final slash", ["/home/u/Downloads", "/home/u/Photos/"], "/home/u/Photos/", true],
      ["the only folder", ["/home/u/Photos"], "/home/u/Photos", true],
    ])("removing %s withdraws the plan and says to analyze again", async (_name, folders, removed, withdrawn) => {
      const { hook, toasts } = await analyzed(folders);
      act(() => hook.result.current.removeFolder(removed));
      expect(hook.result.current.plan === null).toBe(withdrawn);
      expect(hook.result.current.scan).toBeNull();
      expect(toasts.notify).toHaveBeenCalledWith("warning", "Plan withdrawn", expect.stringMatching(/^You took .*Photos.* out of the list.*Analyze again for a new plan\.$/));
    });

    it("removing a folder added after the analysis keeps the plan", async () => {
      const { hook, toasts } = await analyzed(["/home/u/Downloads"]);
      act(() => hook.result.current.addFolderPaths(["/home/u/Later"]));
      act(() => hook.result.current.removeFolder("/home/u/Later"));
      expect(hook.result.current.plan?.id).toBe("shown");
      expect(toasts.notify).not.toHaveBeenCalledWith("warning", "Plan withdrawn", expect.anything());
    });

    it.each([
      ["deorganize", "The deorganize moved files of the plan you were reviewing. Analyze again for a new plan."],
      ["undo", "The restore moved files of the plan you were reviewing. Analyze again for a new plan."],
    ])("the core's word that a %s moved the plan's files withdraws it once", async (by, why) => {
      const { hook, toasts, handlers } = await analyzed(["/home/u/Photos"]);
      act(() => handlers.get("quorvane://plan-withdrawn")!({ by }));
      act(() => handlers.get("quorvane://plan-withdrawn")!({ by }));
      expect(hook.result.current.plan).toBeNull();
      expect(toasts.notify.mock.calls.filter((c: unknown[]) => c[1] === "Plan withdrawn")).toEqual([["warning", "Plan withdrawn", why]]);
    });

    it("a run names the plan on show, and one the core no longer holds is withdrawn, not reported as failed", async () => {
      const applyPlan = vi.fn().mockRejectedValue(new QuorvaneError("NO_ACTIVE_PLAN", "No active organization plan"));
      const { hook, toasts } = await analyzed(["/home/u/Photos"], { applyPlan });
      await act(() => hook.result.current.applyPlan());
      expect(applyPlan).toHaveBeenCalledWith("shown", ["/home/u/Photos"]);
      expect(hook.result.current.plan).toBeNull();
      expect(hook.result.current.result).toBeNull();
      expect(toasts.notifyError).not.toHaveBeenCalled();
      expect(toasts.notify).toHaveBeenCalledWith("warning", "Plan withdrawn", expect.stringContaining("nothing was moved"));
      await act(() => hook.result.current.applyPlan());
      expect(applyPlan).toHaveBeenCalledTimes(1);
    });
  });

  it("while one operation runs, a start of another changes nothing and calls nothing", async () => {
    const run = deferred<typeof report>();
    const others = { analyzeFolders: vi.fn(), undoSession: vi.fn(), deorganizeFolders: vi.fn() };
    const applyPlan = vi.fn(() => run.promise);
    const { hook, handlers, toasts } = setup({ applyPlan, ...others });
    const p = plan([item(0)]);
    act(() => hook.result.current.addFolderPaths(["/in"]));
    act(() => hook.result.current.loadAnalysis(scan as any, p));
    let running!: Promise<void>;
    act(() => {
      running = hook.result.current.applyPlan();
    });
    const moving = { phase: "execute", processed: 10, total: 3000, current: "/in/a.txt", failed: 0 };
    act(() => handlers.get("quorvane://progress")!(moving));
    await act(async () => {
      await hook.result.current.analyze();
      await hook.result.current.applyPlan();
      expect(await hook.result.current.undoSession("s1")).toBeNull();
      expect(await hook.result.current.deorganizeFolders(["/in"])).toBeNull();
    });
    expect(Object.values(others).map((f) => f.mock.calls.length)).toEqual([0, 0, 0]);
    expect(applyPlan).toHaveBeenCalledTimes(1);
    expect(hook.result.current.busy).toBe("apply");
    expect(hook.result.current.isBusy()).toBe(true);
    expect(hook.result.current.progress).toEqual(moving);
    expect(hook.result.current.plan).toBe(p);
    expect(toasts.notifyError).not.toHaveBeenCalled();
    await act(async () => {
      run.resolve(report);
      await running;
    });
    expect(hook.result.current.isBusy()).toBe(false);
  });

  it("a failed apply keeps the plan so the user can try again", async () => {
    const { hook, toasts } = setup({ applyPlan: vi.fn().mockRejectedValue(new QuorvaneError("BUSY", "Another operation is running")) });
    const p = plan([item(0)]);
    act(() => hook.result.current.loadAnalysis(scan as any, p));
    await act(() => hook.result.current.applyPlan());
    expect(hook.result.current.plan).toBe(p);
    expect(toasts.notifyError).toHaveBeenCalledWith("Organization failed", expect.anything());
    expect(hook.result.current.busy).toBeNull();
  });

  it.each([
    ["full restore", { restored: 4, failed: 0 }, ["success", "Restore complete", "4 files moved back."]],
    ["partial restore", { restored: 3, failed: 1 }, ["warning", "Partial restore", "3 files restored, 1 failed."]],
    [
      "held by one later run, named once",
      { restored: 0, failed: 3, failures: [held("move of 12/15/2026, 08:40 PM · 7 files", "moved the file at /o/a on to /p/a"), held("move of 12/15/2026, 08:40 PM · 7 files", "put a file at /o/b"), held("move of 12/15/2026, 08:40 PM · 7 files", "set the file at /o/c aside as /o/c.1")] },
      ["warning", "Partial restore", "0 files restored, 3 failed. A later run holds them: restore the move of 12/15/2026, 08:40 PM · 7 files from History first."],
    ],
    [
      "held by a later run of one file more: its own count, not how many it holds",
      { restored: 0, failed: 238, failures: Array.from({ length: 238 }, (_, i) => held("move of 12/16/2026, 07:25 AM · 239 files", `moved the file at /o/${i} on to /d/${i}`)) },
      ["warning", "Partial restore", "0 files restored, 238 failed. A later run holds them: restore the move of 12/16/2026, 07:25 AM · 239 files from History first."],
    ],
    [
      "held by a later run that reads like another row, told apart by its destination",
      { restored: 0, failed: 1, failures: [held("move of 12/16/2026, 07:25 AM · 1 file · /home/u/Downloads (old)", "copied the file at /o/a to /p/a, and the file at /o/a went since")] },
      ["warning", "Partial restore", "0 files restored, 1 failed. A later run holds it: restore the move of 12/16/2026, 07:25 AM · 1 file · /home/u/Downloads (old) from History first."],
    ],
    [
      "held by two later runs, the rest failing otherwise",
      { restored: 1, failed: 4, failures: [held("copy of 12/16/2026, 09:05 AM · 12 files", "moved the original at /i/a on"), { sourcePath: "/o/x", message: "Invalid input: Path not found" }, held("move of 12/15/2026, 08:40 PM · 2 files", "put a file at /o/b"), held("move of 12/15/2026, 08:40 PM · 2 files", "put a file at /o/c")] },
      ["warning", "Partial restore", "1 files restored, 4 failed. Later runs hold 3 of them: restore the copy of 12/16/2026, 09:05 AM · 12 files and the move of 12/15/2026, 08:40 PM · 2 files from History first."],
    ],
  ] as const)("undo: %s returns the report", async (_name, undoReport, toast) => {
    const { hook, toasts } = setup({ undoSession: vi.fn().mockResolvedValue(undoReport) });
    let got: unknown;
    await act(async () => {
      got = await hook.result.current.undoSession("s1");
    });
    expect(got).toEqual(undoReport);
    expect(toasts.notify).toHaveBeenCalledWith(...toast);
  });

  it("undo failure returns nothing", async () => {
    const { hook, toasts } = setup({ undoSession: vi.fn().mockRejectedValue(new QuorvaneError("SESSION_ALREADY_REVERTED", "Already")) });
    let got: unknown = "x";
    await act(async () => {
      got = await hook.result.current.undoSession("s1");
    });
    expect(got).toBeNull();
    expect(toasts.notifyError).toHaveBeenCalledWith("Restore failed", expect.anything());
  });

  describe("a sealed run's restore asks for the vault password, then restores", () => {
    const needed = () => new QuorvaneError("INVALID_INPUT", "Invalid input: Sensitive vault password required to restore encrypted files");
    const restoring = (answers: boolean[]) => {
      const undoSession = vi.fn().mockRejectedValueOnce(needed()).mockResolvedValue({ restored: 2, failed: 0 });
      const asks: boolean[] = [];
      const askVaultPassword = vi.fn(async () => {
        asks.push(true);
        return answers.shift() ?? false;
      });
      const toasts = { notify: vi.fn(), notifyError: vi.fn() };
      const hook = renderHook(() => useOrganizeFlow({ api: { undoSession } as any, toasts, listen: vi.fn(async () => () => undefined), askVaultPassword }));
      return { hook, undoSession, askVaultPassword, toasts };
    };

    it("unlocked: the same session is restored, and no failure is shown", async () => {
      const { hook, undoSession, askVaultPassword, toasts } = restoring([true]);
      let got: unknown;
      await act(async () => {
        got = await hook.result.current.undoSession("sealed");
      });
      expect(askVaultPassword).toHaveBeenCalledTimes(1);
      expect(undoSession.mock.calls).toEqual([["sealed"], ["sealed"]]);
      expect(got).toEqual({ restored: 2, failed: 0 });
      expect(toasts.notifyError).not.toHaveBeenCalled();
      expect(toasts.notify).toHaveBeenCalledWith("success", "Restore complete", "2 files moved back.");
      expect(hook.result.current.busy).toBeNull();
    });

    it("given up: nothing is restored, and the toast says the password is needed", async () => {
      const { hook, undoSession, toasts } = restoring([false]);
      let got: unknown = "x";
      await act(async () => {
        got = await hook.result.current.undoSession("sealed");
      });
      expect(got).toBeNull();
      expect(undoSession).toHaveBeenCalledTimes(1);
      expect(toasts.notifyError).not.toHaveBeenCalled();
      expect(toasts.notify).toHaveBeenCalledWith("info", "Restore not started", "The vault password is needed to restore encrypted files.");
    });

    it("is not busy while the user types the password", async () => {
      let busyWhileAsked: unknown = "unknown";
      const undoSession = vi.fn().mockRejectedValueOnce(needed()).mockResolvedValue({ restored: 1, failed: 0 });
      const toasts = { notify: vi.fn(), notifyError: vi.fn() };
      const hook = renderHook(() =>
        useOrganizeFlow({
          api: { undoSession } as any,
          toasts,
          listen: vi.fn(async () => () => undefined),
          askVaultPassword: async () => {
            busyWhileAsked = hook.result.current.isBusy();
            return true;
          },
        }),
      );
      await act(async () => {
        await hook.result.current.undoSession("sealed");
      });
      expect(busyWhileAsked).toBe(false);
    });
  });

  it("review operations replace the plan; empty index lists send nothing", async () => {
    const next = plan([item(0, { categoryId: "pdf" })], "plan-2");
    const api = {
      setItemCategory: vi.fn().mockResolvedValue(next),
      bulkSetCategory: vi.fn().mockResolvedValue(next),
      setItemsIncluded: vi.fn().mockResolvedValue(next),
      applySimilarCategories: vi.fn().mockRejectedValue(new QuorvaneError("INVALID_INPUT", "bad")),
      resetPlanOverrides: vi.fn().mockResolvedValue(next),
    };
    const { hook, toasts } = setup(api);
    act(() => hook.result.current.loadAnalysis(scan as any, plan([item(0)])));
    await act(() => hook.result.current.bulkSetCategory([], "pdf"));
    await act(() => hook.result.current.setItemsIncluded([], false));
    expect(api.bulkSetCategory).not.toHaveBeenCalled();
    expect(api.setItemsIncluded).not.toHaveBeenCalled();
    await act(() => hook.result.current.bulkSetCategory([0, 1, 2], "pdf"));
    expect(toasts.notify).toHaveBeenCalledWith("success", "Category updated for 3 files");
    expect(hook.result.current.plan!.id).toBe("plan-2");
    await act(() => hook.result.current.applySimilarCategories(0, "pdf"));
    expect(toasts.notifyError).toHaveBeenCalledWith("Failed to apply to similar files", expect.anything());
    expect(hook.result.current.plan!.id).toBe("plan-2");
    await act(() => hook.result.current.resetOverrides());
    expect(toasts.notify).toHaveBeenCalledWith("info", "Manual changes reverted");
  });

  it("refreshes the plan only while one is on show", async () => {
    const rebuildPlan = vi.fn().mockResolvedValue(plan([item(0)], "plan-3"));
    const { hook } = setup({ rebuildPlan });
    await act(() => hook.result.current.refreshPlan());
    expect(rebuildPlan).not.toHaveBeenCalled();
    act(() => hook.result.current.loadAnalysis(scan as any, plan([item(0)])));
    await act(() => hook.result.current.refreshPlan());
    expect(hook.result.current.plan!.id).toBe("plan-3");
  });

  it("a rebuild that changes what the run does says so, and a plan the core no longer holds is withdrawn", async () => {
    const moving = { ...plan([item(0)]), operation: "move", conflictPolicy: "rename" };
    const rebuildPlan = vi
      .fn()
      .mockResolvedValueOnce({ ...moving, id: "plan-2" })
      .mockResolvedValueOnce({ ...moving, id: "plan-3", operation: "copy", conflictPolicy: "overwrite" })
      .mockRejectedValueOnce(new QuorvaneError("NO_ACTIVE_PLAN", "No active plan"));
    const { hook, toasts } = setup({ rebuildPlan });
    act(() => hook.result.current.loadAnalysis(scan as any, moving));
    // Another window saved settings the plan on show already runs by: nothing to rebuild.
    act(() => hook.result.current.followSettings({ operation: "move", conflictPolicy: "rename", theme: "dark" } as any));
    expect(rebuildPlan).not.toHaveBeenCalled();
    await act(() => hook.result.current.refreshPlan());
    expect(hook.result.current.plan!.id).toBe("plan-2");
    expect(toasts.notify).not.toHaveBeenCalled();
    await act(async () => hook.result.current.followSettings({ operation: "copy", conflictPolicy: "overwrite" } as any));
    expect(hook.result.current.plan!.id).toBe("plan-3");
    expect(toasts.notify).toHaveBeenCalledWith(
      "info",
      "Plan rebuilt",
      "Run organization now copies the files; the originals will remain in place. On a name conflict: Overwrite.",
    );
    await act(async () => hook.result.current.followSettings({ operation: "move", conflictPolicy: "overwrite" } as any));
    expect(hook.result.current.plan).toBeNull();
    expect(toasts.notify).toHaveBeenLastCalledWith(
      "warning",
      "Plan withdrawn",
      "The settings changed and the plan you were reviewing is no longer held. Analyze again for a new plan.",
    );
    expect(toasts.notifyError).not.toHaveBeenCalled();
  });

  it("empty-folder preview gives an empty list after a failure", async () => {
    const { hook, toasts } = setup({ previewEmptyDirs: vi.fn().mockRejectedValue(new Error("x")) });
    let dirs: string[] = ["z"];
    await act(async () => {
      dirs = await hook.result.current.previewEmptyDirs();
    });
    expect(dirs).toEqual([]);
    expect(toasts.notifyError).toHaveBeenCalledWith("Failed to preview empty folders", expect.any(Error));
  });

  const deorgBase = { sessionId: "d1", rootFolder: "/in", totalFilesFound: 5, filesMoved: 5, filesFailed: 0, totalBytes: 1, emptyDirsRemoved: 0, renamedCollisions: 0, durationMs: 3, cancelled: false, failures: [], movedItems: [] };
  it.each([
    ["complete", deorgBase, ["success", "Deorganize complete", "5 files brought to root."]],
    ["complete with extras", { ...deorgBase, emptyDirsRemoved: 2, renamedCollisions: 1 }, ["success", "Deorganize complete", "5 files brought to root · 2 empty folders removed, 1 renamed for safety."]],
    ["nothing nested", { ...deorgBase, filesMoved: 0 }, ["info", "No nested files found", "All files are already in their root directory."]],
    ["with errors", { ...deorgBase, filesMoved: 4, filesFailed: 1 }, ["warning", "Deorganize completed with errors", "4 succeeded, 1 failed."]],
    ["cancelled", { ...deorgBase, filesMoved: 2, cancelled: true }, ["warning", "Deorganize cancelled", "2 files were moved before cancellation. You can restore them anytime."]],
    ["stopped for its undo record", { ...deorgBase, filesMoved: 2, journalError: "Stopped: no space" }, ["error", "Deorganize stopped", "2 files were moved before it stopped. Stopped: no space"]],
  ] as const)("deorganize: %s", async (_name, summary, toast) => {
    const deorganizeFolders = vi.fn().mockResolvedValue(summary);
    const { hook, toasts } = setup({ deorganizeFolders });
    act(() => hook.result.current.addFolderPaths(["/in", "/in2"]));
    let got: unknown;
    await act(async () => {
      got = await hook.result.current.deorganizeFolders([]);
    });
    expect(deorganizeFolders).toHaveBeenCalledWith(["/in", "/in2"]);
    expect(got).toEqual(summary);
    expect(toasts.notify).toHaveBeenCalledWith(...toast);
  });

  it("deorganize with no folder anywhere warns and calls nothing; deorganizeFolder sends one", async () => {
    const deorganizeFolders = vi.fn().mockResolvedValue(deorgBase);
    const { hook, toasts } = setup({ deorganizeFolders });
    await act(async () => {
      await hook.result.current.deorganizeFolders([]);
    });
    expect(deorganizeFolders).not.toHaveBeenCalled();
    expect(toasts.notify).toHaveBeenCalledWith("warning", "No folder specified", "Please choose or add folders to deorganize.");
    await act(async () => {
      await hook.result.current.deorganizeFolder("/one");
    });
    expect(deorganizeFolders).toHaveBeenCalledWith(["/one"]);
  });

  it("cancel reports its failure", async () => {
    const { hook, toasts } = setup({ cancelOperation: vi.fn().mockRejectedValue(new Error("x")) });
    await act(() => hook.result.current.cancel());
    expect(toasts.notifyError).toHaveBeenCalledWith("Failed to cancel", expect.any(Error));
  });
});
