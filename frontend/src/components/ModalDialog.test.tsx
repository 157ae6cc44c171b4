import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ModalDialog } from "./ModalDialog";
import { modalDialogOpen } from "./modalFocus";

afterEach(cleanup);

function mount(busy: boolean) {
  const onCancel = vi.fn();
  const onConfirm = vi.fn();
  render(
    <ModalDialog open title="Restore files" confirmLabel="Restore" busy={busy} onCancel={onCancel} onConfirm={onConfirm}>
      body
    </ModalDialog>,
  );
  return { onCancel, onConfirm };
}

describe("ModalDialog", () => {
  it("draws nothing while closed", () => {
    render(<ModalDialog open={false} title="t" confirmLabel="OK" onCancel={() => {}} onConfirm={() => {}} />);
    expect(document.querySelector(".modal-backdrop")).toBeNull();
  });

  it.each([
    [false, 1],
    [true, 0],
  ])("busy=%s: Escape and a backdrop press cancel %i time(s) each", (busy, times) => {
    const { onCancel } = mount(busy);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onCancel).toHaveBeenCalledTimes(times);
    fireEvent.mouseDown(document.querySelector(".modal-backdrop")!);
    expect(onCancel).toHaveBeenCalledTimes(2 * times);
  });

  it("ignores presses inside the dialog, disables both buttons while busy", () => {
    const { onCancel } = mount(true);
    fireEvent.mouseDown(screen.getByRole("dialog"));
    expect(onCancel).not.toHaveBeenCalled();
    expect((screen.getByText("Cancel") as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByText("Restore") as HTMLButtonElement).disabled).toBe(true);
  });

  it("places cancel before confirm and calls confirm", () => {
    const { onConfirm, onCancel } = mount(false);
    const buttons = [...document.querySelectorAll(".modal-foot button")].map((b) => b.textContent);
    expect(buttons).toEqual(["Cancel", "Restore"]);
    fireEvent.click(screen.getByText("Restore"));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(onCancel).not.toHaveBeenCalled();
  });
});

// A page with a control behind the dialog, a button that opens it and, optionally, a field in its body.
function Page({ variant, withField, initialFocus }: { variant?: "accent" | "danger"; withField?: boolean; initialFocus?: "confirm" | "cancel" }) {
  const [open, setOpen] = useState(false);
  const [opener, setOpener] = useState(true);
  return (
    <>
      <button type="button">Behind</button>
      {opener ? (
        <button type="button" onClick={() => setOpen(true)}>
          Open
        </button>
      ) : null}
      <button type="button" onClick={() => setOpener(false)}>
        Drop opener
      </button>
      <ModalDialog
        open={open}
        title="Restore files"
        confirmLabel="Restore"
        confirmVariant={variant}
        initialFocus={initialFocus}
        onCancel={() => setOpen(false)}
        onConfirm={() => setOpen(false)}
      >
        <p>body</p>
        {withField ? <input placeholder="Vault password" type="password" /> : null}
        <button type="button">Add more…</button>
        <button type="button" disabled>
          Disabled
        </button>
      </ModalDialog>
    </>
  );
}

function openFrom(button = "Open") {
  const opener = screen.getByText(button);
  opener.focus();
  fireEvent.click(opener);
  return opener;
}

const focused = () => (document.activeElement as HTMLElement | null)?.textContent || (document.activeElement as HTMLInputElement | null)?.placeholder;

function pressTab(shift = false) {
  fireEvent.keyDown(document.activeElement ?? document.body, { key: "Tab", shiftKey: shift });
  return focused();
}

describe("ModalDialog and the keyboard", () => {
  it.each([
    ["a dialog without a field focuses confirm", {}, "Restore"],
    ["the danger style focuses cancel", { variant: "danger" as const }, "Cancel"],
    ["a caller may ask for cancel", { initialFocus: "cancel" as const }, "Cancel"],
    ["a field comes first", { withField: true, initialFocus: "cancel" as const }, "Vault password"],
  ])("%s", (_name, props, expected) => {
    render(<Page {...props} />);
    openFrom();
    expect(focused()).toBe(expected);
  });

  it("a busy dialog holds the focus itself", () => {
    render(<ModalDialog open busy title="Restore files" confirmLabel="Restore" onCancel={() => {}} onConfirm={() => {}} />);
    expect(document.activeElement).toBe(screen.getByRole("dialog"));
    expect(pressTab()).not.toBe("Restore");
    expect(screen.getByRole("dialog").contains(document.activeElement)).toBe(true);
  });

  it("is a modal dialog named by its title", () => {
    render(<Page />);
    openFrom();
    const dialog = screen.getByRole("dialog", { name: "Restore files" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(document.getElementById(dialog.getAttribute("aria-labelledby")!)?.textContent).toBe("Restore files");
  });

  it("Tab and Shift+Tab go round the dialog's own enabled controls", () => {
    render(<Page withField />);
    openFrom();
    expect(focused()).toBe("Vault password");
    expect([pressTab(), pressTab(), pressTab(), pressTab(), pressTab()]).toEqual(["Add more…", "Cancel", "Restore", "Vault password", "Add more…"]);
    expect([pressTab(true), pressTab(true), pressTab(true), pressTab(true)]).toEqual(["Vault password", "Restore", "Cancel", "Add more…"]);
    // Shift+Tab as WebKitGTK may report it: no key name, the Tab key's code.
    fireEvent.keyDown(document.activeElement!, { key: "Unidentified", code: "Tab", shiftKey: true });
    expect(focused()).toBe("Vault password");
  });

  it("takes back focus that lands behind it, and Tab from behind enters it", () => {
    render(<Page />);
    openFrom();
    screen.getByText("Behind").focus();
    expect(screen.getByRole("dialog").contains(document.activeElement)).toBe(true);
    (document.activeElement as HTMLElement).blur();
    expect(pressTab()).toBe("Add more…");
    (document.activeElement as HTMLElement).blur();
    expect(pressTab(true)).toBe("Restore");
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["cancel", () => fireEvent.click(screen.getByText("Cancel"))],
    ["confirm", () => fireEvent.click(screen.getByText("Restore"))],
  ])("closing by %s returns the focus to the opener", (_name, close) => {
    render(<Page />);
    const opener = openFrom();
    expect(modalDialogOpen()).toBe(true);
    close();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
    expect(modalDialogOpen()).toBe(false);
  });

  it("only the newest of two open dialogs holds the keyboard; the older one closing does not take it back", () => {
    function Two() {
      const [first, setFirst] = useState(false);
      const [second, setSecond] = useState(false);
      return (
        <>
          <button type="button" onClick={() => setFirst(true)}>
            Open first
          </button>
          <ModalDialog open={first} title="First" confirmLabel="One" onCancel={() => setFirst(false)} onConfirm={() => setSecond(true)} />
          <ModalDialog open={second} title="Second" confirmLabel="Two" onCancel={() => setSecond(false)} onConfirm={() => {}} />
        </>
      );
    }
    render(<Two />);
    openFrom("Open first");
    fireEvent.click(screen.getByText("One"));
    expect(focused()).toBe("Two");
    expect([pressTab(), pressTab()]).toEqual(["Cancel", "Two"]);
    fireEvent.click(within(screen.getByRole("dialog", { name: "First" })).getByText("Cancel"));
    expect(screen.queryByRole("dialog", { name: "First" })).toBeNull();
    expect(focused()).toBe("Two");
    expect(modalDialogOpen()).toBe(true);
  });

  it("leaves the focus alone on close when the opener is gone", () => {
    render(<Page />);
    openFrom();
    // The opener goes while the dialog is open, as a row does when its entry is removed.
    act(() => {
      screen.getByText("Drop opener").click();
    });
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByText("Open")).toBeNull();
    expect(document.activeElement === document.body || document.activeElement === null).toBe(true);
  });
});
