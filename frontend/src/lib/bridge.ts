// The page side of the window shell's bridge: one message handler answers every call with a JSON text
// envelope, and the shell pushes events by calling window.__ordanexEvent.

export type Envelope = { ok: true; value: unknown } | { ok: false; error: unknown };

type Handler = (payload: unknown) => void;

interface ShellHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { ordanex?: ShellHandler } };
    __ordanexEvent?: (name: string, payload: unknown) => void;
  }
}

function shellHandler(): ShellHandler | undefined {
  return typeof window !== "undefined" ? window.webkit?.messageHandlers?.ordanex : undefined;
}

async function ask(handler: ShellHandler, cmd: string, args: Record<string, unknown>): Promise<Envelope> {
  const reply = await handler.postMessage({ cmd, args });
  const envelope = typeof reply === "string" ? JSON.parse(reply) : reply;
  if (!envelope || typeof envelope !== "object" || typeof (envelope as { ok?: unknown }).ok !== "boolean") {
    throw new Error("malformed reply from the window shell");
  }
  return envelope as Envelope;
}

/** A long reply comes as its value with its long arrays left empty, and the number of parts that fill
 *  them: each part is asked for, and parsed, in a task of its own, so the window keeps answering. */
async function gatherParts(handler: ShellHandler, envelope: Envelope & { parts?: unknown; reply?: unknown }): Promise<void> {
  if (!envelope.ok || typeof envelope.parts !== "number") return;
  for (let index = 0; index < envelope.parts; index++) {
    const part = await ask(handler, "plugin:reply|part", { reply: envelope.reply, index });
    if (!part.ok) throw new Error(`a part of the reply did not come: ${String(part.error)}`);
    const { at, items } = (part.value ?? {}) as { at?: unknown; items?: unknown };
    let target: unknown = envelope.value;
    for (const key of Array.isArray(at) ? at : []) target = (target as Record<string, unknown> | null)?.[String(key)];
    if (!Array.isArray(at) || !Array.isArray(target) || !Array.isArray(items)) {
      throw new Error("malformed reply part from the window shell");
    }
    for (const item of items) target.push(item);
  }
}

/** Posts one call to the shell and returns its parsed envelope; a missing bridge or a bad reply throws. */
export async function postToShell(cmd: string, args: Record<string, unknown>): Promise<Envelope> {
  const handler = shellHandler();
  if (!handler) throw new Error("the window shell bridge is not available");
  const envelope = await ask(handler, cmd, args);
  await gatherParts(handler, envelope);
  return envelope;
}

// Listeners of the shell's events, by event name; the shell learns of a listener through
// "plugin:event|listen" so that it knows someone wants the event.
const listeners = new Map<string, Map<number, Handler>>();
let nextLocalId = 1;

function dispatch(name: string, payload: unknown): void {
  const byId = listeners.get(name);
  if (!byId) return;
  for (const handler of [...byId.values()]) {
    try {
      handler(payload);
    } catch (err) {
      console.error("event handler failed", name, err);
    }
  }
}

let dispatcherInstalled = false;

/** Installs the page's event entry point once; whatever wraps it later (a recorder in tests) stays. */
export function installEventDispatcher(): void {
  if (dispatcherInstalled || typeof window === "undefined") return;
  dispatcherInstalled = true;
  window.__ordanexEvent = dispatch;
}

/** Subscribes to a shell event; resolves to a function that unsubscribes. */
export async function listen(event: string, handler: Handler): Promise<() => void> {
  installEventDispatcher();
  const localId = nextLocalId++;
  let byId = listeners.get(event);
  if (!byId) {
    byId = new Map();
    listeners.set(event, byId);
  }
  byId.set(localId, handler);
  let shellId: unknown = null;
  try {
    const envelope = await postToShell("plugin:event|listen", { event, handler: localId });
    if (envelope.ok) shellId = envelope.value;
  } catch {
    // Without a shell (unit tests, a plain browser) events can still be dispatched locally.
  }
  return () => {
    byId!.delete(localId);
    if (shellId !== null) {
      postToShell("plugin:event|unlisten", { event, eventId: shellId }).catch(() => undefined);
    }
  };
}

/** For tests: delivers an event as the shell would. */
export function emitLocal(name: string, payload: unknown): void {
  dispatch(name, payload);
}

/** Gathers the unsubscribers of the `listen` calls made by one effect. `stopAll` ends them all, and a
 *  subscription that settles after `stopAll` ends as soon as it arrives. */
export function subscriptions() {
  const stops: Array<() => void> = [];
  let gone = false;
  return {
    keep: (p: Promise<() => void>) =>
      p.then((stop) => {
        if (gone) stop();
        else stops.push(stop);
      }),
    stopAll: () => {
      gone = true;
      for (const stop of stops) stop();
    },
  };
}
