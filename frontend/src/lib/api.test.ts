import { afterEach, describe, expect, it, vi } from "vitest";
import { api, callCommand, QuorvaneError, toQuorvaneError, UNEXPECTED_IPC_MESSAGE } from "./api";
import { installFakeShell, ShellError } from "../test/fakeShell";

afterEach(() => {
  delete (window as any).webkit;
});

describe("error mapping", () => {
  const cases: Array<[string, unknown, { code: string; message: string; details: string | null; hint: string | null }]> = [
    [
      "core error object keeps every field",
      { code: "SESSION_ALREADY_REVERTED", details: "id 7", hint: "Nothing to undo", message: "Session already reverted" },
      { code: "SESSION_ALREADY_REVERTED", message: "Session already reverted", details: "id 7", hint: "Nothing to undo" },
    ],
    ["core error without details or hint", { code: "CANCELLED", message: "Operation cancelled" }, { code: "CANCELLED", message: "Operation cancelled", details: null, hint: null }],
    ["shell text", "invalid args `roots` for command analyze_folders", { code: "IPC_ERROR", message: "invalid args `roots` for command analyze_folders", details: null, hint: null }],
    ["unknown command text", "Command nope not found", { code: "IPC_ERROR", message: "Command nope not found", details: null, hint: null }],
    ["object whose message is not text", { code: "X", message: 3 }, { code: "IPC_ERROR", message: UNEXPECTED_IPC_MESSAGE, details: null, hint: null }],
    ["object without code", { message: "hello" }, { code: "IPC_ERROR", message: UNEXPECTED_IPC_MESSAGE, details: null, hint: null }],
    ["Error object", new TypeError("boom"), { code: "IPC_ERROR", message: UNEXPECTED_IPC_MESSAGE, details: "boom", hint: null }],
    ["null", null, { code: "IPC_ERROR", message: UNEXPECTED_IPC_MESSAGE, details: null, hint: null }],
    ["number", 42, { code: "IPC_ERROR", message: UNEXPECTED_IPC_MESSAGE, details: null, hint: null }],
  ];
  it.each(cases)("%s", (_name, rejection, expected) => {
    const err = toQuorvaneError(rejection);
    expect(err).toBeInstanceOf(QuorvaneError);
    expect(err).toBeInstanceOf(Error);
    expect(err.name).toBe("QuorvaneError");
    expect({ code: err.code, message: err.message, details: err.details, hint: err.hint }).toEqual(expected);
  });

  it("maps envelopes of the real bridge, and a bridge that throws", async () => {
    installFakeShell({
      get_settings: () => ({ theme: "dark" }),
      analyze_folders: () => {
        throw new ShellError({ code: "INVALID_INPUT", details: null, hint: "Pick a folder", message: "No files found" });
      },
    });
    await expect(callCommand("get_settings")).resolves.toEqual({ theme: "dark" });
    await expect(callCommand("analyze_folders", { roots: [] })).rejects.toMatchObject({ code: "INVALID_INPUT", hint: "Pick a folder" });
    await expect(callCommand("nope")).rejects.toMatchObject({ code: "IPC_ERROR", message: "Command nope not found" });
    (window as any).webkit.messageHandlers.ordanex.postMessage = vi.fn().mockRejectedValue(new Error("gone"));
    await expect(callCommand("get_settings")).rejects.toMatchObject({ code: "IPC_ERROR", message: UNEXPECTED_IPC_MESSAGE, details: "gone" });
  });
});

describe("api wrappers send the command's JSON keys", () => {
  const cases: Array<[string, () => Promise<unknown>, string, Record<string, unknown>]> = [
    ["getSettings", () => api.getSettings(), "get_settings", {}],
    ["saveSettings", () => api.saveSettings({ theme: "x" }), "save_settings", { settings: { theme: "x" } }],
    ["analyzeFolders", () => api.analyzeFolders(["/a"]), "analyze_folders", { roots: ["/a"] }],
    ["setItemCategory", () => api.setItemCategory(3, "pdf"), "set_item_category", { index: 3, categoryId: "pdf" }],
    ["setItemsIncluded", () => api.setItemsIncluded([1, 2], false), "set_items_included", { indices: [1, 2], included: false }],
    ["bulkSetCategory", () => api.bulkSetCategory([1], "code"), "bulk_set_category", { indices: [1], categoryId: "code" }],
    ["applySimilarCategories", () => api.applySimilarCategories(4, "audio"), "apply_similar_categories", { sourceIndex: 4, categoryId: "audio" }],
    ["undoSession", () => api.undoSession("s1"), "undo_session", { sessionId: "s1" }],
    ["deleteSession", () => api.deleteSession("s1"), "delete_session", { sessionId: "s1" }],
    ["getLogs", () => api.getLogs("INFO", 500, 12), "get_logs", { minLevel: "INFO", limit: 500, afterId: 12 }],
    ["revealPath", () => api.revealPath("/p"), "reveal_path", { path: "/p" }],
    ["savePreset", () => api.savePreset("n", "d"), "save_preset", { name: "n", description: "d" }],
    ["applyPreset", () => api.applyPreset("i"), "apply_preset", { id: "i" }],
    ["upsertCustomRule", () => api.upsertCustomRule({ id: "" } as any), "upsert_custom_rule", { rule: { id: "" } }],
    ["getThumbnail", () => api.getThumbnail("/p.jpg"), "get_thumbnail", { path: "/p.jpg" }],
    ["searchFileHistory", () => api.searchFileHistory("inv", 80), "search_file_history", { query: "inv", limit: 80 }],
    ["quickOrganizeFolders", () => api.quickOrganizeFolders(["/a"], true), "quick_organize_folders", { roots: ["/a"], autoExecute: true }],
    ["quickOrganizeFolders, quiet", () => api.quickOrganizeFolders(["/a"], false, true), "quick_organize_folders", { roots: ["/a"], autoExecute: false, quiet: true }],
    ["setSensitivePassword", () => api.setSensitivePassword(" pw "), "set_sensitive_password", { password: " pw " }],
    ["unlockSensitiveVault", () => api.unlockSensitiveVault("pw"), "unlock_sensitive_vault", { password: "pw" }],
    ["startWatchFolder", () => api.startWatchFolder("/w"), "start_watch_folder", { folder: "/w" }],
    ["deorganizeFolder", () => api.deorganizeFolder("/d"), "deorganize_folder", { folder: "/d" }],
    ["deorganizeFolders", () => api.deorganizeFolders(["/d", "/e"]), "deorganize_folders", { folders: ["/d", "/e"] }],
  ];
  it.each(cases)("%s", async (_name, call, command, args) => {
    const shell = installFakeShell({ [command]: () => null });
    await call();
    expect(shell.calls).toEqual([{ cmd: command, args }]);
  });

  it("has one wrapper for each of the 42 commands", () => {
    expect(Object.keys(api)).toHaveLength(42);
  });
});
