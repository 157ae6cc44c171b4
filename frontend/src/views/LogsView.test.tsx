import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../components/Toasts";
import { deferred } from "../test/fakeShell";
import type { LogEntry } from "../lib/types";
import { LogsView } from "./LogsView";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const entry = (id: number, level = "INFO"): LogEntry => ({ id, timestamp: "14:03:27.512", level, target: "core", message: `m${id}`, fields: null });
const range = (from: number, to: number, level = "INFO") => Array.from({ length: to - from + 1 }, (_, i) => entry(from + i, level));

function mount(getLogs: (...a: any[]) => Promise<LogEntry[]>, clearLogs = vi.fn().mockResolvedValue(null)) {
  const api = { getLogs: vi.fn(getLogs), clearLogs };
  const reveal = vi.fn();
  render(
    <ToastProvider>
      <LogsView logDir="/home/u/.local/share/ordanex/logs" reveal={reveal} api={api as any} />
    </ToastProvider>,
  );
  return { api, reveal };
}

const flush = () => act(async () => { for (let i = 0; i < 5; i++) await Promise.resolve(); });
const tick = async (ms: number) => {
  await act(async () => { vi.advanceTimersByTime(ms); });
  await flush();
};
const count = () => screen.getByTestId("log-count").textContent;

describe("Logs polling", () => {
  it("asks at once and then every 900 ms from the last id it holds", async () => {
    const replies = [range(1, 3), [], range(4, 4)];
    const { api } = mount(async () => replies.shift() ?? []);
    await flush();
    expect(api.getLogs).toHaveBeenNthCalledWith(1, "DEBUG", 500, 0);
    await tick(899);
    expect(api.getLogs).toHaveBeenCalledTimes(1);
    await tick(1);
    expect(api.getLogs).toHaveBeenNthCalledWith(2, "DEBUG", 500, 3);
    await tick(900);
    expect(api.getLogs).toHaveBeenNthCalledWith(3, "DEBUG", 500, 3);
    await tick(900);
    expect(api.getLogs).toHaveBeenNthCalledWith(4, "DEBUG", 500, 4);
    expect(count()).toBe("4 lines in memory");
  });

  it("keeps only the newest 2,000 lines", async () => {
    let next = 1;
    mount(async () => {
      const batch = range(next, next + 499);
      next += 500;
      return batch;
    });
    await flush();
    for (let i = 0; i < 4; i++) await tick(900);
    expect(count()).toBe("2000 lines in memory");
    // Long lists are drawn in slices, newest first.
    for (let i = 0; i < 10; i++) await tick(0);
    const messages = [...document.querySelectorAll(".log-message")].map((m) => m.textContent);
    expect(messages[0]).toBe("m501");
    expect(messages[1999]).toBe("m2500");
  });

  it("never has two requests out at once", async () => {
    const slow = deferred<LogEntry[]>();
    const { api } = mount(() => slow.promise);
    await tick(5000);
    expect(api.getLogs).toHaveBeenCalledTimes(1);
    await act(async () => slow.resolve(range(1, 2)));
    await flush();
    await tick(900);
    expect(api.getLogs).toHaveBeenCalledTimes(2);
  });

  it("stops after one failure with one toast, and Pause then Resume starts again", async () => {
    let fail = true;
    const { api } = mount(async () => {
      if (fail) throw new Error("gone");
      return range(1, 1);
    });
    await flush();
    await tick(5000);
    expect(api.getLogs).toHaveBeenCalledTimes(1);
    expect(screen.getAllByText("Failed to read logs")).toHaveLength(1);
    fail = false;
    fireEvent.click(screen.getByText("Pause"));
    await tick(5000);
    expect(api.getLogs).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByText("Resume"));
    await flush();
    expect(api.getLogs).toHaveBeenCalledTimes(2);
    expect(count()).toBe("1 lines in memory");
  });

  it("a change of level also starts the polling again after a failure", async () => {
    let fail = true;
    const { api } = mount(async () => {
      if (fail) throw new Error("gone");
      return range(1, 1, "WARN");
    });
    await flush();
    fail = false;
    fireEvent.change(screen.getByLabelText("Level"), { target: { value: "WARN" } });
    await flush();
    expect(api.getLogs).toHaveBeenLastCalledWith("WARN", 500, 0);
    await tick(900);
    expect(api.getLogs).toHaveBeenCalledTimes(3);
  });

  it("pausing stops requests and ignores a reply on its way; resuming keeps the last id", async () => {
    const pending = deferred<LogEntry[]>();
    const replies: Array<Promise<LogEntry[]>> = [Promise.resolve(range(1, 2)), pending.promise, Promise.resolve(range(9, 9))];
    const { api } = mount(() => replies.shift()!);
    await flush();
    await tick(900);
    fireEvent.click(screen.getByText("Pause"));
    await act(async () => pending.resolve(range(3, 5)));
    await tick(5000);
    expect(api.getLogs).toHaveBeenCalledTimes(2);
    expect(count()).toBe("2 lines in memory");
    fireEvent.click(screen.getByText("Resume"));
    await flush();
    expect(api.getLogs).toHaveBeenLastCalledWith("DEBUG", 500, 2);
  });

  it("a level change empties the view and asks again from id 0", async () => {
    const { api } = mount(async (level: string) => (level === "ERROR" ? [entry(40, "ERROR")] : range(1, 30)));
    await flush();
    expect(count()).toBe("30 lines in memory");
    fireEvent.change(screen.getByLabelText("Level"), { target: { value: "ERROR" } });
    await flush();
    expect(api.getLogs).toHaveBeenLastCalledWith("ERROR", 500, 0);
    expect(count()).toBe("1 lines in memory");
  });

  it("Clear empties the view and asks again from id 0; a failed clear changes nothing", async () => {
    const clearLogs = vi.fn().mockResolvedValueOnce(null).mockRejectedValueOnce(new Error("x"));
    const { api } = mount(async () => range(1, 3), clearLogs);
    await flush();
    fireEvent.click(screen.getByText("Clear"));
    await flush();
    expect(count()).toBe("0 lines in memory");
    await tick(900);
    expect(api.getLogs).toHaveBeenLastCalledWith("DEBUG", 500, 0);
    fireEvent.click(screen.getByText("Clear"));
    await flush();
    expect(screen.getByText("Failed to clear")).toBeTruthy();
    expect(count()).toBe("3 lines in memory");
  });

  it("shows fields after the message, and the logs folder in the foot", async () => {
    const { reveal } = mount(async () => [{ ...entry(1, "WARN"), fields: 'path="/x"' }]);
    await flush();
    expect(document.querySelector(".log-message")!.textContent).toBe('m1 path="/x"');
    expect(document.querySelector(".log-level")!.className).toContain("lvl-WARN");
    fireEvent.click(screen.getByText("Open folder"));
    expect(reveal).toHaveBeenCalledWith("/home/u/.local/share/ordanex/logs");
  });
});
