import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QuorvaneError } from "../lib/api";
import { resetToastIdsForTests, ToastProvider, useToasts, type ToastApi } from "./Toasts";

let toasts: ToastApi;
function Grab() {
  toasts = useToasts();
  return null;
}

function mount() {
  render(
    <ToastProvider>
      <Grab />
    </ToastProvider>,
  );
}

const shown = () =>
  [...document.querySelectorAll(".toast")].map((el) => ({
    id: Number(el.getAttribute("data-toast-id")),
    kind: [...el.classList].find((c) => c.startsWith("toast-"))!.slice(6),
    title: el.querySelector(".toast-title")?.textContent,
    message: el.querySelector(".toast-message")?.textContent ?? null,
    hint: el.querySelector(".toast-hint")?.textContent ?? null,
  }));

beforeEach(() => {
  vi.useFakeTimers();
  resetToastIdsForTests();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("toasts", () => {
  it("numbers toasts from 1 and keeps only the newest five", () => {
    mount();
    act(() => {
      for (let i = 1; i <= 6; i++) toasts.notify("info", `t${i}`);
    });
    expect(shown().map((t) => t.id)).toEqual([2, 3, 4, 5, 6]);
    expect(shown().map((t) => t.title)).toEqual(["t2", "t3", "t4", "t5", "t6"]);
  });

  it.each([
    ["success", 4500],
    ["info", 4500],
    ["warning", 8000],
    ["error", 12000],
  ] as const)("a %s toast stays %i ms", (kind, ms) => {
    mount();
    act(() => toasts.notify(kind, "x"));
    act(() => { vi.advanceTimersByTime(ms - 1); });
    expect(shown()).toHaveLength(1);
    act(() => { vi.advanceTimersByTime(1); });
    expect(shown()).toHaveLength(0);
  });

  it("closes a toast by its button and never reuses its id", () => {
    mount();
    act(() => toasts.notify("success", "one", "msg"));
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(shown()).toHaveLength(0);
    act(() => toasts.notify("success", "two"));
    expect(shown()[0].id).toBe(2);
    // The first toast's timer firing later removes nothing else.
    act(() => { vi.advanceTimersByTime(4400); });
    expect(shown().map((t) => t.title)).toEqual(["two"]);
  });

  it.each([
    ["cancellation", new QuorvaneError("CANCELLED", "cancelled by user"), { kind: "info", title: "Operation cancelled", message: null, hint: null }],
    ["core error with hint", new QuorvaneError("PATH_NOT_FOUND", "No such folder", null, "Check the path"), { kind: "error", title: "Analysis failed", message: "No such folder", hint: "Check the path" }],
    ["core error without hint", new QuorvaneError("IO_ERROR", "Disk full"), { kind: "error", title: "Analysis failed", message: "Disk full", hint: null }],
    ["plain Error", new Error("oops"), { kind: "error", title: "Analysis failed", message: "oops", hint: null }],
    ["any other value", "weird", { kind: "error", title: "Analysis failed", message: "weird", hint: null }],
  ])("notifyError: %s", (_name, error, expected) => {
    mount();
    act(() => toasts.notifyError("Analysis failed", error));
    const [toast] = shown();
    expect({ kind: toast.kind, title: toast.title, message: toast.message, hint: toast.hint }).toEqual(expected);
  });

  it("renders text from the core as text, never as markup", () => {
    mount();
    act(() => toasts.notify("error", "<img src=x onerror=alert(1)>", "<b>bold</b>"));
    expect(document.querySelector(".toast img")).toBeNull();
    expect(shown()[0].title).toBe("<img src=x onerror=alert(1)>");
  });

  it("refuses use outside the provider", () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => render(<Grab />)).toThrow("useToasts must be used within ToastProvider");
    spy.mockRestore();
  });

  // A toast that closes while its Close holds the focus (the user tabbed onto it) hands the focus back to
  // the control the user came from, else to the next toast's Close, else to the tab on show: never to the
  // page body.
  describe("a toast that closes under the focus hands it to a control", () => {
    const closes = {
      "by its Close": (id: number) => fireEvent.click(document.querySelector(`[data-toast-id="${id}"] .toast-close`)!),
      "by its time": () => act(() => { vi.advanceTimersByTime(4500); }),
      "pushed out by the newest five": () => act(() => { for (let i = 0; i < 5; i++) toasts.notify("error", `later ${i}`); }),
    };
    const mountWithControls = () =>
      render(
        <ToastProvider>
          <Grab />
          <button type="button" aria-current="page">Organize</button>
          <button type="button">Close result</button>
        </ToastProvider>,
      );

    it.each(Object.entries(closes))("%s: back to the control the user came from", (_how, close) => {
      mountWithControls();
      act(() => toasts.notify("success", "Organization complete"));
      screen.getByText("Close result").focus();
      (document.querySelector('[data-toast-id="1"] .toast-close') as HTMLElement).focus();
      close(1);
      expect(document.querySelector('[data-toast-id="1"]')).toBeNull();
      expect(document.activeElement?.textContent).toBe("Close result");
    });

    it("that control gone: the next toast's Close, then the tab on show", () => {
      const view = mountWithControls();
      act(() => {
        toasts.notify("success", "first");
        toasts.notify("warning", "second");
      });
      const from = screen.getByText("Close result");
      from.focus();
      (document.querySelector('[data-toast-id="1"] .toast-close') as HTMLElement).focus();
      from.remove();
      closes["by its time"]();
      expect(document.activeElement).toBe(document.querySelector('[data-toast-id="2"] .toast-close'));
      closes["by its Close"](2);
      expect(document.activeElement?.textContent).toBe("Organize");
      view.unmount();
    });

    it("leaves the focus alone when the closing toast did not hold it", () => {
      mountWithControls();
      act(() => toasts.notify("success", "done"));
      const from = screen.getByText("Close result");
      from.focus();
      closes["by its time"]();
      expect(document.activeElement).toBe(from);
    });
  });
});
