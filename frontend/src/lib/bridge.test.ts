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

  it("puts a reply that came in parts back together, asking for each part in order", async () => {
    const parts = [
      '{"at":["movedItems"],"items":[{"fileName":"a"},{"fileName":"b"}]}',
      '{"at":["movedItems"],"items":[{"fileName":"c"}]}',
      '{"at":["nested","logs"],"items":["x","y"]}',
    ];
    const postMessage = vi.fn(async ({ cmd, args }: { cmd: string; args: { index?: number } }) =>
      cmd === "plugin:reply|part"
        ? `{"ok":true,"value":${parts[args.index!]}}`
        : '{"ok":true,"value":{"movedItems":[],"nested":{"logs":[]},"filesMoved":3},"parts":3,"reply":9}',
    );
    (window as any).webkit = { messageHandlers: { ordanex: { postMessage } } };
    const envelope = await postToShell("deorganize_folders", { folders: ["/t"] });
    expect(envelope.ok && envelope.value).toEqual({
      movedItems: [{ fileName: "a" }, { fileName: "b" }, { fileName: "c" }],
      nested: { logs: ["x", "y"] },
      filesMoved: 3,
    });
    expect(postMessage.mock.calls.slice(1).map(([call]) => call)).toEqual(
      [0, 1, 2].map((index) => ({ cmd: "plugin:reply|part", args: { reply: 9, index } })),
    );
  });

  it.each([
    ["a part that did not come", '{"ok":false,"error":"no such reply part"}', "did not come"],
    ["a part for an array that is not there", '{"ok":true,"value":{"at":["logs"],"items":[1]}}', "malformed reply part"],
    ["a part without items", '{"ok":true,"value":{"at":["movedItems"]}}', "malformed reply part"],
  ])("fails the call on %s", async (_name, part, message) => {
    const postMessage = vi.fn(async ({ cmd }: { cmd: string }) =>
      cmd === "plugin:reply|part" ? part : '{"ok":true,"value":{"movedItems":[]},"parts":1,"reply":1}',
    );
    (window as any).webkit = { messageHandlers: { ordanex: { postMessage } } };
    await expect(postToShell("deorganize_folders", {})).rejects.toThrow(message);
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
