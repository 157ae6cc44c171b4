import { act, renderHook } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AppInfo, AppSettings, OrganizationPlan } from "../lib/types";
import type { BusyKind, OrganizeFlow } from "./useOrganizeFlow";
import { useWatchTiming, WATCH_QUIET_MS, type WatchTimingDeps } from "./useWatchTiming";

const settings = { watchEnabled: true, watchFolder: "/home/u/Inbox", watchAutoExecute: true } as AppSettings;
const info = { watchFolder: "/home/u/Inbox" } as AppInfo;
const aPlan = { items: [] } as unknown as OrganizationPlan;

// The parts of the Organize flow the watch reads, as plain values a test sets between draws.
function fakeFlow(busy: BusyKind | null, plan: OrganizationPlan | null): OrganizeFlow {
  return {
    busy,
    plan,
    roots: [],
    isBusy: () => busy !== null,
    hasPlan: () => plan !== null,
    addFolderPaths: vi.fn(),
    analyze: vi.fn(async () => undefined),
  } as unknown as OrganizeFlow;
}

function setUp(loaded: AppSettings | null = settings) {
  const handlers: Array<{ event: string; handler: (payload: unknown) => void }> = [];
  const quickOrganize = vi.fn(async () => undefined);
  let held = loaded;
  let flowNow = fakeFlow(null, null);
  const deps = (flow: OrganizeFlow): WatchTimingDeps => ({
    settings: held,
    flow,
    quickOrganize,
    showOrganize: vi.fn(),
    onAppInfo: vi.fn(),
    api: { getAppInfo: async () => info },
    listen: async (event, handler) => {
      handlers.push({ event, handler });
      return () => undefined;
    },
  });
  const hook = renderHook((flow: OrganizeFlow) => useWatchTiming(deps(flow)), { initialProps: fakeFlow(null, null) });
  const send = (name: string, payload: unknown) =>
    act(() => handlers.filter((h) => h.event === name).forEach((h) => h.handler(payload)));
  const arrive = () => send("quorvane://watch", { kind: "Create(Any)", path: "/home/u/Inbox/photo.jpg" });
  const takeOver = () => send("quorvane://watch-taken", "/home/u/Inbox");
  const draw = (busy: BusyKind | null, plan: OrganizationPlan | null) =>
    act(() => hook.rerender((flowNow = fakeFlow(busy, plan))));
  // The page's start-up reads end: the settings are in.
  const load = (record: AppSettings) => act(() => {
    held = record;
    hook.rerender(flowNow);
  });
  return { hook, quickOrganize, arrive, takeOver, draw, load };
}

const advance = (ms: number) => act(async () => { await vi.advanceTimersByTimeAsync(ms); });

describe("useWatchTiming", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("a quick organize that fails still ends its hold: what arrived meanwhile is looked at once, quietly", async () => {
    const { hook, quickOrganize, arrive } = setUp();
    await advance(0);
    let fail!: (error: unknown) => void;
    const run = hook.result.current.quickRun(() => new Promise<void>((_, reject) => (fail = reject)));
    arrive();
    await advance(10 * WATCH_QUIET_MS);
    expect(quickOrganize).not.toHaveBeenCalled();
    fail(new Error("refused"));
    await expect(run).rejects.toThrow("refused");
    await advance(WATCH_QUIET_MS);
    expect(quickOrganize.mock.calls).toEqual([["/home/u/Inbox", true, true]]);
  });

  it("an undo ending under a plan on show releases the wait the plan held; an analysis that ends does not", async () => {
    const { quickOrganize, arrive, draw } = setUp();
    await advance(0);
    draw("analyze", null);
    draw(null, aPlan);
    arrive();
    await advance(10 * WATCH_QUIET_MS);
    expect(quickOrganize).not.toHaveBeenCalled();
    draw("undo", aPlan);
    await advance(10 * WATCH_QUIET_MS);
    expect(quickOrganize).not.toHaveBeenCalled();
    draw(null, aPlan);
    await advance(WATCH_QUIET_MS);
    expect(quickOrganize.mock.calls).toEqual([["/home/u/Inbox", true, true]]);
  });

  // The watch came over, and a photo arrived, while the page was still loading: both are looked at, once, when
  // the settings are in, however long that takes; settings that turn out to watch nothing look at nothing.
  it("what comes before the settings are loaded is looked at once they are", async () => {
    for (const [record, calls] of [
      [settings, [["/home/u/Inbox", true, true]]],
      [{ ...settings, watchEnabled: false } as AppSettings, []],
    ] as const) {
      const { quickOrganize, takeOver, arrive, load } = setUp(null);
      await advance(0);
      takeOver();
      arrive();
      await advance(60 * WATCH_QUIET_MS);
      expect(quickOrganize).not.toHaveBeenCalled();
      load(record);
      await advance(WATCH_QUIET_MS);
      expect(quickOrganize.mock.calls).toEqual(calls);
      await advance(10 * WATCH_QUIET_MS);
      expect(quickOrganize.mock.calls).toEqual(calls);
    }
  });

  it("a watch taken over from another window looks once, quietly, and waits for a plan on show", async () => {
    const { quickOrganize, takeOver, draw } = setUp();
    await advance(0);
    takeOver();
    await advance(WATCH_QUIET_MS);
    expect(quickOrganize.mock.calls).toEqual([["/home/u/Inbox", true, true]]);
    draw(null, aPlan);
    takeOver();
    await advance(10 * WATCH_QUIET_MS);
    expect(quickOrganize).toHaveBeenCalledTimes(1);
    draw(null, null);
    await advance(WATCH_QUIET_MS);
    expect(quickOrganize).toHaveBeenCalledTimes(2);
  });
});
