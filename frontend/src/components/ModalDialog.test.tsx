import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ModalDialog } from "./ModalDialog";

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
