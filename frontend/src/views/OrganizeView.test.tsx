import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../components/Toasts";
import type { OrganizeFlow } from "../hooks/useOrganizeFlow";
import type { OrganizationPlan } from "../lib/types";
import { installFakeShell } from "../test/fakeShell";
import { categories, item, plan, report, scan } from "../test/fixtures";
import { DeorganizeSummaryDialog, logsAsText } from "./Deorganize";
import { needsUnlock, OrganizeView, progressCountText, progressPercent, progressTitle } from "./OrganizeView";

afterEach(() => {
  cleanup();
  delete (window as any).webkit;
});

describe("progress panel", () => {
  it.each([
    [{ processed: 5, total: null, failed: 0 }, null, "5 files"],
    [{ processed: 5, total: 0, failed: 0 }, null, "5 files"],
    [{ processed: 1234, total: 5000, failed: 1500 }, 25, "1,234 / 5,000 · 1500 errors"],
    [{ processed: 150, total: 100, failed: 2 }, 100, "150 / 100 · 2 errors"],
    [{ processed: 1, total: 3, failed: 0 }, 33, "1 / 3"],
  ])("%o", (p, percent, text) => {
    const event = { phase: "scan", current: "", ...p } as any;
    expect(progressPercent(event)).toBe(percent);
    expect(progressCountText(event)).toBe(text);
  });

  // A run tells its transfer, the flush of its copies, its verification and its clean-up apart.
  it.each([
    ["execute", "move", { processed: 10, total: 2000 }, "Moving files", "10 / 2,000"],
    ["execute", "copy", { processed: 10, total: 2000 }, "Copying files", "10 / 2,000"],
    ["flush", "copy", { processed: 2000, total: null }, "Writing copies to disk", "2,000 files"],
    ["verify", "copy", { processed: 1000, total: 2000 }, "Verifying files", "1,000 / 2,000"],
    ["verify", "move", { processed: 2000, total: 2000, failed: 3 }, "Verifying files", "2,000 / 2,000 · 3 errors"],
    ["cleanup", "move", { processed: 0, total: null }, "Removing empty folders", ""],
    ["undo", "copy", { processed: 1, total: 2 }, "Restoring files", "1 / 2"],
  ])("%s in %s mode", (phase, operation, p, title, text) => {
    const event = { phase, current: "", failed: 0, ...p } as any;
    expect(progressTitle(event, operation)).toBe(title);
    expect(progressCountText(event)).toBe(text);
  });
});

describe("needsUnlock", () => {
  const sensitive = plan([item(0, { isSensitive: true }), item(1)]);
  const excluded = plan([item(0, { isSensitive: true, included: false }), item(1)]);
  it.each([
    ["encryption on, sensitive item included", { sensitiveEnabled: true, encryptSensitiveFiles: true }, sensitive, true],
    ["sensitive item excluded", { sensitiveEnabled: true, encryptSensitiveFiles: true }, excluded, false],
    ["encryption off", { sensitiveEnabled: true, encryptSensitiveFiles: false }, sensitive, false],
    ["sensitive category off", { sensitiveEnabled: false, encryptSensitiveFiles: true }, sensitive, false],
  ])("%s", (_name, settings, p, expected) => expect(needsUnlock(settings, { plan: p })).toBe(expected));
});

function flowWith(over: Partial<OrganizeFlow> = {}): OrganizeFlow {
  const fn = () => vi.fn(async () => null) as any;
  return {
    roots: ["/home/u/in"], scan: null, plan: null, result: null, resultUndone: null, resultCancelTooLate: false, busy: null, progress: null, canCancel: over.busy != null, isBusy: () => over.busy != null,
    hasPlan: () => over.plan != null,
    addFolders: fn(), addFolderPaths: vi.fn(), removeFolder: vi.fn(), clearFolders: vi.fn(), clearResults: vi.fn(),
    analyze: fn(), applyPlan: fn(), undoSession: fn(), cancel: fn(), setItemCategory: fn(), bulkSetCategory: fn(),
    applySimilarCategories: fn(), setItemsIncluded: fn(), resetOverrides: fn(), refreshPlan: fn(), followSettings: vi.fn(), loadAnalysis: vi.fn(), showResult: vi.fn(),
    withdrawPlan: vi.fn(() => false),
    previewEmptyDirs: vi.fn(async () => []), deorganizeFolders: fn(), deorganizeFolder: fn(),
    ...over,
  };
}

function mountView(flow: OrganizeFlow, settings: Record<string, unknown> = {}, pickFolders = vi.fn(async () => null as string[] | null)) {
  const handlers = new Map<string, (p: unknown) => void>();
  const listen = vi.fn(async (event: string, handler: (p: unknown) => void) => {
    handlers.set(event, handler);
    return () => handlers.delete(event);
  });
  const view = render(
    <ToastProvider>
      <OrganizeView
        flow={flow}
        settings={{ operation: "move", conflictPolicy: "rename", ...settings }}
        categories={categories}
        patchSettings={vi.fn()}
        reveal={vi.fn()}
        pickFolders={pickFolders}
        listen={listen}
      />
    </ToastProvider>,
  );
  return { handlers, view };
}

describe("OrganizeView", () => {
  it("offers Cancel only while the run can stop, and says when a cancel came too late", () => {
    const verifying = { phase: "verify", processed: 1000, total: 2000, current: "scan-1.txt", failed: 0 };
    const running = flowWith({ busy: "apply", canCancel: true, progress: { ...verifying, phase: "execute" } });
    const { view } = mountView(running, { operation: "copy" });
    expect(screen.getByText("Copying files")).toBeTruthy();
    const cancel = () => screen.getByText("Cancel").closest("button")!;
    expect(cancel().disabled).toBe(false);
    fireEvent.click(cancel());
    expect(running.cancel).toHaveBeenCalledTimes(1);

    const finishing = flowWith({ busy: "apply", canCancel: false, progress: verifying });
    const rerender = (flow: OrganizeFlow) =>
      view.rerender(
        <ToastProvider>
          <OrganizeView flow={flow} settings={{ operation: "copy" } as any} categories={categories} patchSettings={vi.fn()} reveal={vi.fn()} listen={vi.fn(async () => () => undefined)} />
        </ToastProvider>,
      );
    rerender(finishing);
    expect(screen.getByText("Verifying files")).toBeTruthy();
    expect(screen.getByText("1,000 / 2,000")).toBeTruthy();
    expect(cancel().disabled).toBe(true);
    fireEvent.click(cancel());
    expect(finishing.cancel).not.toHaveBeenCalled();

    rerender(flowWith({ result: report as any, resultCancelTooLate: true }));
    expect(screen.getByTestId("result-cancel-too-late").textContent).toBe("The run finished before it could be cancelled.");
    rerender(flowWith({ result: report as any }));
    expect(screen.queryByTestId("result-cancel-too-late")).toBeNull();
  });

  it("brings Cancel and the progress panel into view once as a run starts, and not for other work", () => {
    const scrolled: Element[] = [];
    const original = Element.prototype.scrollIntoView;
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this);
    };
    try {
      installFakeShell({ get_thumbnail: () => null, get_duplicate_groups: () => [] });
      const shown = { scan: scan as any, plan: plan([item(0)]) };
      const { view } = mountView(flowWith(shown));
      const rerender = (flow: OrganizeFlow) =>
        view.rerender(
          <ToastProvider>
            <OrganizeView flow={flow} settings={{ operation: "move" } as any} categories={categories} patchSettings={vi.fn()} reveal={vi.fn()} listen={vi.fn(async () => () => undefined)} />
          </ToastProvider>,
        );
      const at = (phase: string, processed: number) => ({ phase, processed, total: 10, current: "a.txt", failed: 0 });
      rerender(flowWith({ ...shown, busy: "analyze", progress: at("scan", 0) }));
      expect(scrolled).toEqual([]);
      rerender(flowWith({ ...shown, busy: "apply" }));
      rerender(flowWith({ ...shown, busy: "apply", canCancel: true, progress: at("execute", 0) }));
      rerender(flowWith({ ...shown, busy: "apply", canCancel: true, progress: at("execute", 5) }));
      expect(scrolled).toEqual([screen.getByText("Cancel").closest("button"), screen.getByTestId("progress-card")]);
      rerender(flowWith({ result: { ...report } as any }));
      rerender(flowWith({ ...shown, busy: "apply", canCancel: true, progress: at("execute", 1) }));
      expect(scrolled).toHaveLength(4);
    } finally {
      Element.prototype.scrollIntoView = original;
    }
  });

  // The user started an operation from the keyboard; its button went away or was disabled while it ran.
  // When it ends, the focus is on the next control that makes sense, never on the page body.
  it.each([
    ["an analysis that gave a plan: its Run", "Analyze folders", "analyze", {}, () => ({ scan: scan as any, plan: plan([item(0)]) }), "Run organization"],
    ["an analysis that gave nothing: Analyze again", "Analyze folders", "analyze", {}, () => ({}), "Analyze folders"],
    [
      "a run: the result's first action",
      "Run organization",
      "apply",
      { scan: scan as any, plan: plan([item(0)]) },
      () => ({ result: { ...report } as any }),
      "Close",
    ],
    ["a deorganize: Deorganize", "Deorganize", "deorganize", {}, () => ({}), "Deorganize"],
  ] as const)("after %s", (_name, starter, kind, shown, ended, expected) => {
    installFakeShell({ get_thumbnail: () => null, get_duplicate_groups: () => [] });
    const idle = flowWith({ ...shown });
    const { view } = mountView(idle);
    const button = screen.getByText(starter, { selector: "button" });
    button.focus();
    expect(document.activeElement).toBe(button);
    const rerender = (flow: OrganizeFlow) =>
      view.rerender(
        <ToastProvider>
          <OrganizeView flow={flow} settings={{ operation: "move", conflictPolicy: "rename" }} categories={categories} patchSettings={vi.fn()} reveal={vi.fn()} listen={vi.fn(async () => () => undefined)} />
        </ToastProvider>,
      );
    rerender(flowWith({ ...shown, busy: kind as any }));
    expect(document.activeElement === document.body || (document.activeElement as HTMLButtonElement).disabled || !document.activeElement!.isConnected).toBe(true);
    rerender(flowWith({ ...ended() }));
    expect(document.activeElement?.textContent?.trim()).toBe(expected);
  });

  // A folder taken out of the list takes its Remove away: the focus goes to the Remove now in its place,
  // else the one above, and with the list empty (the last folder removed, or Clear) to Add folder.
  it.each([
    ["a folder in the middle: the next one's Remove", ["/a", "/b", "/c"], "Remove", 1, "Remove", "/c"],
    ["the bottom folder: the one above's Remove", ["/a", "/b", "/c"], "Remove", 2, "Remove", "/b"],
    ["the last folder: Add folder", ["/a"], "Remove", 0, "Add folder", null],
    ["every folder by Clear: Add folder", ["/a", "/b"], "Clear", 0, "Add folder", null],
  ] as const)("removing %s", (_name, roots, pressed, index, expected, row) => {
    installFakeShell({ get_thumbnail: () => null, get_duplicate_groups: () => [] });
    const { view } = mountView(flowWith({ roots: [...roots] }));
    const button = pressed === "Clear" ? screen.getByText("Clear").closest("button")! : screen.getAllByLabelText("Remove")[index];
    button.focus();
    fireEvent.click(button);
    const left = pressed === "Clear" ? [] : roots.filter((_, i) => i !== index);
    view.rerender(
      <ToastProvider>
        <OrganizeView flow={flowWith({ roots: left })} settings={{}} categories={categories} patchSettings={vi.fn()} reveal={vi.fn()} listen={vi.fn(async () => () => undefined)} />
      </ToastProvider>,
    );
    const focused = document.activeElement as HTMLElement;
    expect(focused.getAttribute("aria-label") ?? focused.textContent?.trim()).toBe(expected);
    expect(focused.closest("[data-testid=folder-row]")?.querySelector(".folder-path")?.textContent?.trim() ?? null).toBe(row);
  });

  it("after a run the user moved on from, the focus stays where the user put it", () => {
    installFakeShell({ get_thumbnail: () => null, get_duplicate_groups: () => [] });
    const { view } = mountView(flowWith({ busy: "apply" }));
    const table = document.createElement("input");
    document.body.appendChild(table);
    table.focus();
    view.rerender(
      <ToastProvider>
        <OrganizeView flow={flowWith({ result: { ...report } as any })} settings={{}} categories={categories} patchSettings={vi.fn()} reveal={vi.fn()} listen={vi.fn(async () => () => undefined)} />
      </ToastProvider>,
    );
    expect(document.activeElement).toBe(table);
    table.remove();
  });

  it("asks for the vault password every time, keeps a wrong one typed, and confirms after the right one", async () => {
    let answer = false;
    installFakeShell({ unlock_sensitive_vault: () => answer, get_thumbnail: () => null, get_duplicate_groups: () => [] });
    const flow = flowWith({ scan: scan as any, plan: plan([item(0, { isSensitive: true })]) });
    mountView(flow, { sensitiveEnabled: true, encryptSensitiveFiles: true });
    const run = screen.getByText("Run organization").closest("button")!;
    run.focus();
    fireEvent.click(run);
    const field = screen.getByPlaceholderText("Vault password") as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    fireEvent.input(field, { target: { value: "wrong" } });
    fireEvent.click(screen.getByText("Unlock"));
    await waitFor(() => expect(screen.getByText("Wrong vault password")).toBeTruthy());
    expect(screen.getByText("Try again or disable encryption.")).toBeTruthy();
    expect((screen.getByPlaceholderText("Vault password") as HTMLInputElement).value).toBe("wrong");
    answer = true;
    fireEvent.click(screen.getByText("Unlock"));
    await waitFor(() => expect(screen.getByText("Confirm organization")).toBeTruthy());
    expect(screen.queryByPlaceholderText("Vault password")).toBeNull();
    // The unlock dialog closing hands the focus on to the confirmation, not back to the page.
    expect(document.activeElement?.textContent).toBe("Yes, run");
    fireEvent.click(screen.getByText("Yes, run"));
    expect(flow.applyPlan).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(run);
  });

  it("Enter in the password field unlocks as the button does; a wrong password keeps the dialog with the field focused", async () => {
    let answer = false;
    const shell = installFakeShell({ unlock_sensitive_vault: () => answer, get_thumbnail: () => null, get_duplicate_groups: () => [] });
    const flow = flowWith({ scan: scan as any, plan: plan([item(0, { isSensitive: true })]) });
    mountView(flow, { sensitiveEnabled: true, encryptSensitiveFiles: true });
    fireEvent.click(screen.getByText("Run organization"));
    const field = screen.getByPlaceholderText("Vault password") as HTMLInputElement;
    fireEvent.input(field, { target: { value: "wrong" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(screen.getByText("Wrong vault password")).toBeTruthy());
    expect(screen.getByRole("dialog").textContent).toContain("Unlock sensitive vault");
    expect(document.activeElement).toBe(field);
    expect(field.value).toBe("wrong");
    // After the button, too, the focus is back in the field for the next try.
    screen.getByText("Unlock").focus();
    fireEvent.click(screen.getByText("Unlock"));
    await waitFor(() => expect(document.activeElement).toBe(field));
    answer = true;
    fireEvent.input(field, { target: { value: "right" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(screen.getByText("Confirm organization")).toBeTruthy());
    expect(document.activeElement?.textContent).toBe("Yes, run");
    expect(shell.callsOf("unlock_sensitive_vault")).toEqual([{ password: "wrong" }, { password: "wrong" }, { password: "right" }]);
    expect(flow.applyPlan).not.toHaveBeenCalled();
  });

  it("a plan that goes while its confirmation is open takes the confirmation with it", () => {
    installFakeShell({ get_thumbnail: () => null, get_duplicate_groups: () => [] });
    const flow = flowWith({ scan: scan as any, plan: plan([item(0)]) });
    const { view } = mountView(flow);
    fireEvent.click(screen.getByText("Run organization"));
    expect(screen.getByText("Yes, run")).toBeTruthy();
    const ran = flowWith({ result: { ...report, succeeded: 1 } as any });
    view.rerender(
      <ToastProvider>
        <OrganizeView flow={ran} settings={{ operation: "move" }} categories={categories} patchSettings={vi.fn()} reveal={vi.fn()} listen={vi.fn(async () => () => undefined)} />
      </ToastProvider>,
    );
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("Organization result")).toBeTruthy();
    expect(screen.queryByText("Run organization")).toBeNull();
  });

  it("shows in the result why a run stopped early when its undo record could not be written", () => {
    installFakeShell({ get_thumbnail: () => null });
    const why = "Stopped before the next file because its undo record could not be written: File error at /d/sessions/x.pending: No space left on device (os error 28)";
    const report = { succeeded: 2, skipped: 0, failed: 0, bytesProcessed: 4, durationMs: 1, cancelled: false, failures: [], verified: 0, emptyDirsRemoved: 0 };
    mountView(flowWith({ result: { ...report, journalError: why } as any }));
    expect(screen.getByRole("alert").textContent).toBe(why);
  });

  it("goes straight to the confirmation without sensitive items, and explains a copy run", () => {
    installFakeShell({ get_thumbnail: () => null });
    mountView(flowWith({ scan: scan as any, plan: plan([item(0), item(1, { warning: "w" })]) }), { operation: "copy", conflictPolicy: "overwrite", sensitiveEnabled: true, encryptSensitiveFiles: true });
    fireEvent.click(screen.getByText("Run organization"));
    const dialog = screen.getByRole("dialog");
    expect(dialog.textContent).toContain("Files will be copied to the new structure and originals will remain in place. This action is recorded and can be fully undone from History.");
    expect(dialog.textContent).toContain("Files with warnings1");
    expect(dialog.textContent).toContain("Conflict policyOverwrite");
    expect(dialog.textContent).toContain("Folders to create1+");
    // Files may be overwritten: the focus waits on Cancel.
    expect(document.activeElement?.textContent).toBe("Cancel");
  });

  it.each([
    ["a copy planned, move in force", { operation: "copy", conflictPolicy: "rename" }, { operation: "move" }, "copied", false],
    ["a move planned, copy in force", { operation: "move", conflictPolicy: "rename" }, { operation: "copy" }, "moved", false],
    ["overwrite planned, rename in force", { operation: "move", conflictPolicy: "overwrite" }, { conflictPolicy: "rename" }, "moved", true],
    ["rename planned, overwrite in force", { operation: "move", conflictPolicy: "rename" }, { conflictPolicy: "overwrite" }, "moved", false],
  ])("confirms what the plan on show will do: %s", (_name, recorded, inForce, verb, overwrites) => {
    installFakeShell({ get_thumbnail: () => null });
    mountView(flowWith({ scan: scan as any, plan: { ...plan([item(0)]), ...recorded } }), inForce);
    fireEvent.click(screen.getByText("Run organization"));
    const dialog = screen.getByRole("dialog");
    expect(dialog.textContent).toContain(verb === "copied" ? "Files will be copied to the new structure" : "Files will be moved to the new folder structure.");
    expect(dialog.textContent!.includes("Conflict policyOverwrite")).toBe(overwrites);
  });

  it("closes the confirmation when the plan on show is rebuilt to run otherwise, and keeps it for the same run", () => {
    installFakeShell({ get_thumbnail: () => null });
    const moving = { ...plan([item(0), item(1)]), operation: "move", conflictPolicy: "rename" };
    const { view } = mountView(flowWith({ scan: scan as any, plan: moving }));
    const rerender = (shown: OrganizationPlan) =>
      view.rerender(
        <ToastProvider>
          <OrganizeView flow={flowWith({ scan: scan as any, plan: shown })} settings={{ operation: "move" } as any} categories={categories} patchSettings={vi.fn()} reveal={vi.fn()} listen={vi.fn(async () => () => undefined)} />
        </ToastProvider>,
      );
    fireEvent.click(screen.getByText("Run organization"));
    expect(screen.getByRole("dialog")).toBeTruthy();
    rerender({ ...moving, id: "plan-2" });
    expect(screen.getByRole("dialog").textContent).toContain("Files will be moved");
    rerender({ ...moving, id: "plan-3", operation: "copy" });
    expect(screen.queryByRole("dialog")).toBeNull();
    rerender({ ...moving, id: "plan-4" });
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByText("Run organization"));
    rerender({ ...moving, id: "plan-5", conflictPolicy: "overwrite" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("says the run was recorded in History only when a session was written", () => {
    installFakeShell({ get_thumbnail: () => null });
    const recordedLine = "This action was recorded in History and can be fully undone.";
    const failedAll = { ...report, succeeded: 0, failed: 162, failures: [{ sourcePath: "/in/a.jpg", message: "gone" }] };
    const { view } = mountView(flowWith({ result: { ...failedAll, recorded: false } as any }));
    expect(screen.getByText("Organization result")).toBeTruthy();
    expect(screen.queryByText(recordedLine)).toBeNull();
    view.unmount();
    mountView(flowWith({ result: { ...report, recorded: true } as any }));
    expect(screen.getByText(recordedLine)).toBeTruthy();
  });

  it("groups the counts its texts give grouped and writes the others plain", () => {
    installFakeShell({ get_thumbnail: () => null });
    const big = plan([item(0, { warning: "w" })]);
    big.summary = { ...big.summary, totalItems: 20000, includedItems: 12000, warnings: 1500, lowConfidence: 2500 };
    big.summary.categories[0] = { ...big.summary.categories[0], count: 12000 };
    const failures = Array.from({ length: 1210 }, (_, i) => ({ sourcePath: `/in/f${i}.txt`, message: "gone" }));
    mountView(flowWith({ scan: scan as any, plan: big, result: { ...report, succeeded: 1204, failed: 1210, failures } as any }));
    const text = (title: string) => screen.getByText(title).closest("section")!.textContent;
    expect(text("Organization result")).toContain("Organized1,204");
    expect(text("Organization result")).toContain("Failures1,210");
    expect(text("Organization result")).toContain("…and 1204 more failures");
    expect(text("Analysis summary")).toContain("Files20,00012,000 selected");
    expect(text("Analysis summary")).toContain("Low confidence2,500");
    expect(text("Analysis summary")).toContain("12,000 files · ");
    fireEvent.click(screen.getByText("Run organization"));
    const dialog = screen.getByRole("dialog").textContent;
    expect(dialog).toContain("Files to transfer12,000");
    expect(dialog).toContain("Files with warnings1500");
  });

  it("disables Run when every item is excluded and hides the empty-folder preview without clean-up", () => {
    installFakeShell({ get_thumbnail: () => null });
    mountView(flowWith({ scan: scan as any, plan: plan([item(0, { included: false })]) }), { cleanupEmptyDirs: false });
    expect((screen.getByText("Run organization").closest("button") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByText("Preview empty folders")).toBeNull();
  });

  it("adds dropped paths when idle; a drop while busy adds nothing and ends the highlight", async () => {
    const idle = flowWith();
    const { handlers } = mountView(idle);
    await waitFor(() => expect(handlers.has("quorvane://drag-drop")).toBe(true));
    act(() => handlers.get("quorvane://drag-over")!({ position: { x: 1, y: 1 } }));
    expect(screen.getByTestId("folders-card").className).toContain("drop-active");
    act(() => handlers.get("quorvane://drag-drop")!({ paths: ["/a", "", "/b"], position: {} }));
    expect(idle.addFolderPaths).toHaveBeenCalledWith(["/a", "/b"]);
    expect(screen.getByTestId("folders-card").className).not.toContain("drop-active");
    cleanup();
    const busy = flowWith({ busy: "analyze" });
    const second = mountView(busy);
    await waitFor(() => expect(second.handlers.has("quorvane://drag-drop")).toBe(true));
    act(() => second.handlers.get("quorvane://drag-over")!({}));
    act(() => second.handlers.get("quorvane://drag-drop")!({ paths: ["/c"] }));
    expect(busy.addFolderPaths).not.toHaveBeenCalled();
    expect(screen.getByTestId("folders-card").className).not.toContain("drop-active");
    expect(screen.getByText("Cancel")).toBeTruthy();
  });

  it("deorganize dialog: one target has no remove button; Add more appends new paths; the live log shows during the run", async () => {
    let finish!: (v: unknown) => void;
    const flow = flowWith({ deorganizeFolders: vi.fn(() => new Promise((r) => (finish = r))) as any });
    const pick = vi.fn(async () => ["/home/u/in", "/home/u/two"]);
    const { handlers, view } = mountView(flow, {}, pick);
    fireEvent.click(screen.getByText("Deorganize"));
    expect(screen.getByText("Deorganize Folder")).toBeTruthy();
    expect(screen.queryByLabelText("Remove from target list")).toBeNull();
    fireEvent.click(screen.getByText("Add more…"));
    await waitFor(() => expect(screen.getByText("Deorganize Folders (2)")).toBeTruthy());
    expect(pick).toHaveBeenCalledWith("Select additional folders to deorganize", true);
    expect(screen.getAllByLabelText("Remove from target list")).toHaveLength(2);
    fireEvent.click(screen.getByText("Deorganize Now"));
    expect(flow.deorganizeFolders).toHaveBeenCalledWith(["/home/u/in", "/home/u/two"]);
    act(() => handlers.get("quorvane://deorganize-log")!({ timestamp: "10:00:00", level: "action", message: "Moved <b>x</b>.txt" }));
    view.rerender(
      <ToastProvider>
        <OrganizeView
          flow={{ ...flow, busy: "deorganize", progress: { phase: "deorganize", processed: 1, total: null, current: "", failed: 0 } }}
          settings={{}}
          categories={categories}
          patchSettings={vi.fn()}
          reveal={vi.fn()}
          listen={vi.fn(async () => () => {})}
        />
      </ToastProvider>,
    );
    await waitFor(() => expect(screen.getByTestId("live-log").textContent).toContain("[10:00:00]Moved <b>x</b>.txt"));
    expect(screen.getByText("Deorganizing folders")).toBeTruthy();
    await act(async () => finish(null));
  });
});

describe("DeorganizeSummaryDialog", () => {
  const summary = (over: Record<string, unknown> = {}) => ({
    sessionId: "d1",
    rootFolder: "/home/u/a; /home/u/b",
    totalFilesFound: 7,
    filesMoved: 6,
    filesFailed: 0,
    totalBytes: 2048,
    emptyDirsRemoved: 3,
    renamedCollisions: 1,
    durationMs: 1500,
    cancelled: false,
    failures: [],
    movedItems: Array.from({ length: 6 }, (_, i) => ({ fileName: `f${i}.txt`, sourcePath: `/home/u/a/x/f${i}.txt`, destinationPath: `/home/u/a/f${i}.txt`, sizeLabel: "1 KB", renamed: i === 0 })),
    logs: [
      { timestamp: "10:00:00.001", level: "info", message: "Scanning" },
      { timestamp: "10:00:00.002", level: "warn", message: "Renamed f0.txt" },
    ],
    ...over,
  });

  function mountReport(result: any, onUndo = vi.fn(async () => true)) {
    const writeClipboard = vi.fn(async () => {});
    const onReveal = vi.fn();
    render(<DeorganizeSummaryDialog result={result} open onClose={vi.fn()} onUndo={onUndo} onReveal={onReveal} writeClipboard={writeClipboard} />);
    return { writeClipboard, onReveal, onUndo };
  }

  it("shows the figures, several folders, and filters moved files from six on", () => {
    mountReport(summary());
    expect(screen.getByText("Folders: /home/u/a; /home/u/b")).toBeTruthy();
    expect(screen.getByText("of 7 found")).toBeTruthy();
    cleanup();
    mountReport(summary({ filesMoved: 1500, totalFilesFound: 2000, emptyDirsRemoved: 1200 }));
    expect(screen.getByText("1,500")).toBeTruthy();
    expect(screen.getByText("of 2000 found")).toBeTruthy();
    expect(screen.getByText("1200")).toBeTruthy();
    cleanup();
    mountReport(summary());
    expect(screen.getByText("1.5 sec")).toBeTruthy();
    expect(screen.getByText("Renamed (Conflict-safe)")).toBeTruthy();
    fireEvent.input(screen.getByPlaceholderText("Filter moved files…"), { target: { value: "F3" } });
    expect(screen.getByTestId("moved-list").textContent).toContain("f3.txt");
    expect(screen.getByTestId("moved-list").querySelectorAll(".window-row")).toHaveLength(1);
    fireEvent.input(screen.getByPlaceholderText("Filter moved files…"), { target: { value: "zz" } });
    expect(screen.getByText('No files match "zz"')).toBeTruthy();
  });

  it("is a modal dialog named by its title, and the focus waits on Done though a filter field is shown", () => {
    mountReport(summary());
    expect(screen.getByRole("dialog", { name: "Deorganize Report" }).getAttribute("aria-modal")).toBe("true");
    expect(screen.getByPlaceholderText("Filter moved files…")).toBeTruthy();
    expect(document.activeElement?.textContent).toBe("Done");
  });

  it("five moved items have no filter; nothing moved has no undo", () => {
    mountReport(summary({ movedItems: summary().movedItems.slice(0, 5) }));
    expect(screen.queryByPlaceholderText("Filter moved files…")).toBeNull();
    cleanup();
    mountReport(summary({ filesMoved: 0, movedItems: [], rootFolder: "/home/u/a" }));
    expect(screen.getByText("Root: /home/u/a")).toBeTruthy();
    expect(screen.getByText("No files needed to be moved. All files were already at the root level.")).toBeTruthy();
    expect(screen.queryByText("Undo Deorganize")).toBeNull();
  });

  it("copies every log line even while a search narrows the view", async () => {
    const { writeClipboard } = mountReport(summary());
    fireEvent.click(screen.getByText("Execution Log (2)"));
    fireEvent.input(screen.getByPlaceholderText("Search execution log…"), { target: { value: "warn" } });
    expect(screen.getByTestId("report-log").querySelectorAll(".window-row")).toHaveLength(1);
    fireEvent.click(screen.getByText("Copy Logs"));
    await waitFor(() => expect(screen.getByText("Copied")).toBeTruthy());
    expect(writeClipboard).toHaveBeenCalledWith("[10:00:00.001] [INFO] Scanning\n[10:00:00.002] [WARN] Renamed f0.txt");
    expect(logsAsText([])).toBe("");
  });

  it("after a successful undo shows the banner and drops the undo button; opens the first folder", async () => {
    const { onUndo, onReveal } = mountReport(summary());
    fireEvent.click(screen.getByText("Undo Deorganize"));
    await waitFor(() => expect(screen.getByText(/Deorganize has been fully undone/)).toBeTruthy());
    expect(onUndo).toHaveBeenCalledWith("d1");
    expect(screen.queryByText("Undo Deorganize")).toBeNull();
    expect(screen.getByText("6", { selector: ".figure-value" })).toBeTruthy();
    fireEvent.click(screen.getByText("Open Folder"));
    expect(onReveal).toHaveBeenCalledWith("/home/u/a");
  });
});
