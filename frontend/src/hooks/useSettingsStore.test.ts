import { act, renderHook } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import { QuorvaneError } from "../lib/api";
import { deferred } from "../test/fakeShell";
import { useSettingsStore } from "./useSettingsStore";

const base = { theme: "light", organizedRootName: "Organized", maxDepth: 8 };

function setup(saveSettings: (record: any) => Promise<any>) {
  const toasts = { notify: vi.fn(), notifyError: vi.fn() };
  const applyTheme = vi.fn();
  const onSaved = vi.fn();
  const api = { saveSettings: vi.fn(saveSettings), resetSettings: vi.fn() } as any;
  const hook = renderHook(() => useSettingsStore({ api, toasts, applyTheme, onSaved }));
  act(() => hook.result.current.load({ ...base }));
  return { hook, api, toasts, applyTheme, onSaved };
}

const flush = () => act(async () => { await new Promise((r) => setTimeout(r, 0)); });

describe("patchSettings", () => {
  it("shows the change at once, saves the whole record and takes the core's reply", async () => {
    const { hook, api, onSaved } = setup(async (record) => ({ ...record, maxDepth: 64 }));
    act(() => hook.result.current.patchSettings({ maxDepth: 999 }));
    expect(hook.result.current.settings).toEqual({ ...base, maxDepth: 999 });
    await flush();
    expect(api.saveSettings).toHaveBeenCalledWith({ ...base, maxDepth: 999 }, base);
    expect(hook.result.current.settings).toEqual({ ...base, maxDepth: 64 });
    expect(onSaved).toHaveBeenCalledTimes(1);
  });

  it("puts the previous record and theme back when the save fails", async () => {
    const { hook, toasts, applyTheme, onSaved } = setup(async () => {
      throw new QuorvaneError("INVALID_INPUT", "Invalid regex");
    });
    act(() => hook.result.current.patchSettings({ theme: "ocean", maxDepth: 3 }));
    expect(applyTheme).toHaveBeenLastCalledWith("ocean");
    await flush();
    expect(hook.result.current.settings).toEqual(base);
    expect(applyTheme).toHaveBeenLastCalledWith("light");
    expect(toasts.notifyError).toHaveBeenCalledWith("Failed to save setting", expect.objectContaining({ message: "Invalid regex" }));
    expect(onSaved).not.toHaveBeenCalled();
  });

  it("normalises the theme it applies at once", () => {
    const { hook, applyTheme } = setup(() => new Promise(() => {}));
    act(() => hook.result.current.patchSettings({ theme: "neon" }));
    expect(applyTheme).toHaveBeenCalledWith("light");
  });

  it("keeps one save in flight and sends only the newest waiting record", async () => {
    const replies = [deferred<any>(), deferred<any>()];
    let n = 0;
    const { hook, api } = setup(() => replies[n++].promise);
    act(() => hook.result.current.patchSettings({ organizedRootName: "O" }));
    act(() => hook.result.current.patchSettings({ organizedRootName: "Or" }));
    act(() => hook.result.current.patchSettings({ organizedRootName: "Org" }));
    expect(api.saveSettings).toHaveBeenCalledTimes(1);
    // The first reply arrives after two more keystrokes: it must not replace what the user typed.
    await act(async () => replies[0].resolve({ ...base, organizedRootName: "O" }));
    expect(hook.result.current.settings!.organizedRootName).toBe("Org");
    expect(api.saveSettings).toHaveBeenCalledTimes(2);
    expect(api.saveSettings.mock.calls[1][0].organizedRootName).toBe("Org");
    await act(async () => replies[1].resolve({ ...base, organizedRootName: "Org" }));
    expect(hook.result.current.settings!.organizedRootName).toBe("Org");
  });

  it("after a failure in a chain, rolls back to the last record the core accepted", async () => {
    const replies = [deferred<any>(), deferred<any>()];
    let n = 0;
    const { hook, toasts } = setup(() => replies[n++].promise);
    act(() => hook.result.current.patchSettings({ maxDepth: 5 }));
    act(() => hook.result.current.patchSettings({ organizedRootName: "" }));
    await act(async () => replies[0].resolve({ ...base, maxDepth: 5 }));
    await act(async () => replies[1].reject(new QuorvaneError("INVALID_INPUT", "Name cannot be empty")));
    expect(hook.result.current.settings).toEqual({ ...base, maxDepth: 5 });
    expect(toasts.notifyError).toHaveBeenCalledTimes(1);
  });

  // Another window saved the theme: this core holds it, but the page has not shown it yet. The page's save
  // says which record it edited, so the core lays over the stored record only the keys changed here.
  it("names with each save the record it was changed from: the accepted one, but for the keys changed here", async () => {
    const replies = [deferred<any>(), deferred<any>()];
    let n = 0;
    const { hook, api } = setup(() => replies[n++].promise);
    act(() => hook.result.current.patchSettings({ maxDepth: 3 }));
    expect(api.saveSettings).toHaveBeenLastCalledWith({ ...base, maxDepth: 3 }, base);
    // Two more changes while that save is under way; it is refused, so the next save carries its change too.
    act(() => hook.result.current.patchSettings({ organizedRootName: "Org" }));
    act(() => hook.result.current.patchSettings({ organizedRootName: "Sorted" }));
    await act(async () => replies[0].reject(new QuorvaneError("IO_ERROR", "disk full")));
    const record = { ...base, maxDepth: 3, organizedRootName: "Sorted" };
    expect(api.saveSettings).toHaveBeenLastCalledWith(record, base);
    // Once accepted, a later save is based on the accepted record.
    await act(async () => replies[1].resolve({ ...record, theme: "dark" }));
    act(() => hook.result.current.patchSettings({ maxDepth: 4 }));
    await flush();
    expect(api.saveSettings).toHaveBeenLastCalledWith({ ...record, theme: "dark", maxDepth: 4 }, { ...record, theme: "dark" });
  });

  it("does nothing before settings are loaded", () => {
    const toasts = { notify: vi.fn(), notifyError: vi.fn() };
    const api = { saveSettings: vi.fn() } as any;
    const hook = renderHook(() => useSettingsStore({ api, toasts, applyTheme: vi.fn() }));
    act(() => hook.result.current.patchSettings({ maxDepth: 1 }));
    expect(api.saveSettings).not.toHaveBeenCalled();
    expect(hook.result.current.settings).toBeNull();
  });

  it("adopt lays a core-made key over the record a later save sends", async () => {
    const { hook, api } = setup(async (record) => record);
    act(() => hook.result.current.adopt({ sensitivePasswordHash: "hash" }));
    act(() => hook.result.current.patchSettings({ maxDepth: 2 }));
    await flush();
    expect(api.saveSettings.mock.calls[0][0]).toEqual({ ...base, maxDepth: 2, sensitivePasswordHash: "hash" });
  });
});

describe("reset", () => {
  it("takes the defaults, applies their theme and tells the user", async () => {
    const { hook, api, toasts, applyTheme, onSaved } = setup(async (r) => r);
    api.resetSettings.mockResolvedValue({ ...base, theme: "dark" });
    await act(() => hook.result.current.reset());
    expect(hook.result.current.settings!.theme).toBe("dark");
    expect(applyTheme).toHaveBeenLastCalledWith("dark");
    expect(toasts.notify).toHaveBeenCalledWith("success", "Settings restored to defaults");
    expect(onSaved).toHaveBeenCalled();
  });
  it("reports a failure", async () => {
    const { hook, api, toasts } = setup(async (r) => r);
    api.resetSettings.mockRejectedValue(new QuorvaneError("IO_ERROR", "disk"));
    await act(() => hook.result.current.reset());
    expect(toasts.notifyError).toHaveBeenCalledWith("Failed to reset", expect.anything());
    expect(hook.result.current.settings).toEqual(base);
  });
});

describe("follow", () => {
  it("shows what another window saved, and a failed save of this one falls back to it", async () => {
    const reply = deferred<any>();
    const { hook, applyTheme, toasts } = setup(() => reply.promise);
    act(() => hook.result.current.patchSettings({ maxDepth: 3 }));
    // The other window moved the watch and chose a theme while this save was out, and also saved a
    // depth, which this window's user changed here: the user's own value stays shown.
    act(() => hook.result.current.follow({ ...base, theme: "ocean", watchFolder: "/b", maxDepth: 12 }));
    expect(hook.result.current.settings).toEqual({ ...base, theme: "ocean", watchFolder: "/b", maxDepth: 3 });
    expect(applyTheme).toHaveBeenLastCalledWith("ocean");
    await act(async () => reply.reject(new QuorvaneError("IO_ERROR", "disk full")));
    expect(toasts.notifyError).toHaveBeenCalledTimes(1);
    expect(hook.result.current.settings).toEqual({ ...base, theme: "ocean", watchFolder: "/b", maxDepth: 12 });
  });

  it("changes nothing for a record equal to the one held", () => {
    const { hook, applyTheme } = setup(() => new Promise(() => {}));
    const before = hook.result.current.settings;
    act(() => hook.result.current.follow({ ...base }));
    expect(hook.result.current.settings).toBe(before);
    expect(applyTheme).not.toHaveBeenCalled();
  });
});
