// A stand-in for the window shell's bridge: routes each call to a handler of the test and answers with
// the same JSON text envelopes the real shell sends.
import { vi } from "vitest";

export type ShellReply = { value: unknown } | { error: unknown };
export type ShellHandler = (args: any) => unknown | Promise<unknown>;

export class ShellError {
  constructor(readonly error: unknown) {}
}

export function installFakeShell(handlers: Record<string, ShellHandler>) {
  const calls: Array<{ cmd: string; args: any }> = [];
  let nextEventId = 1;
  const postMessage = vi.fn(async ({ cmd, args }: { cmd: string; args: any }) => {
    calls.push({ cmd, args });
    if (cmd === "plugin:event|listen") return JSON.stringify({ ok: true, value: nextEventId++ });
    if (cmd === "plugin:event|unlisten" || cmd === "plugin:window|set_theme") return JSON.stringify({ ok: true, value: null });
    const handler = handlers[cmd];
    if (!handler) return JSON.stringify({ ok: false, error: `Command ${cmd} not found` });
    try {
      const value = await handler(args);
      return JSON.stringify({ ok: true, value: value === undefined ? null : value });
    } catch (err) {
      const error = err instanceof ShellError ? err.error : String(err);
      return JSON.stringify({ ok: false, error });
    }
  });
  (window as any).webkit = { messageHandlers: { ordanex: { postMessage } } };
  return {
    calls,
    postMessage,
    callsOf: (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    emit: (event: string, payload: unknown) => window.__ordanexEvent?.(event, payload),
  };
}

export function coreError(code: string, message: string, hint: string | null = null) {
  return new ShellError({ code, details: null, hint, message });
}

/** A promise the test settles by hand. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
