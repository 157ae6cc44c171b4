import { afterEach, describe, expect, it, vi } from "vitest";
import { emitLocal, listen, postToShell } from "./bridge";

afterEach(() => {
  delete (window as any).webkit;
});

describe("bridge", () => {
  it("parses the shell's JSON text envelope", async () => {
    const postMessage = vi.fn().mockResolvedValue('{"ok":true,"value":{"version":"1.0.0"}}');
    (window as any).webkit = { messageHandlers: { ordanex: { postMessage } } };
    await expect(postToShell("get_app_info", {})).resolves.toEqual({ ok: true, value: { version: "1.0.0" } });
    expect(postMessage).toHaveBeenCalledWith({ cmd: "get_app_info", args: {} });
  });

  it("delivers events to listeners until they unsubscribe, and tells the shell", async () => {
    const postMessage = vi.fn().mockResolvedValue('{"ok":true,"value":7}');
    (window as any).webkit = { messageHandlers: { ordanex: { postMessage } } };
    const seen: unknown[] = [];
    const stop = await listen("quorvane://watch", (p) => seen.push(p));
    window.__ordanexEvent!("quorvane://watch", { kind: "Create(Any)", path: "/a" });
    emitLocal("quorvane://other", 1);
    stop();
    emitLocal("quorvane://watch", 2);
    expect(seen).toEqual([{ kind: "Create(Any)", path: "/a" }]);
    expect(postMessage).toHaveBeenCalledWith({ cmd: "plugin:event|unlisten", args: { event: "quorvane://watch", eventId: 7 } });
  });

  it("keeps a wrapper put around the event entry point when later listeners subscribe", async () => {
    (window as any).webkit = { messageHandlers: { ordanex: { postMessage: vi.fn().mockResolvedValue('{"ok":true,"value":1}') } } };
    await listen("quorvane://progress", () => undefined);
    const wrapped: string[] = [];
    const inner = window.__ordanexEvent!;
    window.__ordanexEvent = (name, payload) => {
      wrapped.push(name);
      inner(name, payload);
    };
    const seen: unknown[] = [];
    await listen("log://alert", (p) => seen.push(p));
    window.__ordanexEvent!("log://alert", { level: "ERROR" });
    expect(wrapped).toEqual(["log://alert"]);
    expect(seen).toEqual([{ level: "ERROR" }]);
  });
});
