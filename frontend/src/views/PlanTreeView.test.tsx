import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { QuorvaneError } from "../lib/api";
import type { PlanTreeNode } from "../lib/types";
import { OVERSCAN_ROWS } from "../components/WindowedList";
import { PlanTreeView, TREE_ROW_PX, topLevelNodes, visibleTreeRows } from "./PlanTreeView";

afterEach(cleanup);

const node = (name: string, children: PlanTreeNode[] = [], count = 1): PlanTreeNode => ({ name, path: name, count, bytes: 2048, children });
const tree = node("Organized", [node("Images", [node("2024", [node("03", [], 4)])]), node("Documents")], 0);

const rows = () => [...document.querySelectorAll(".tree-row strong")].map((s) => s.textContent);

describe("PlanTreeView", () => {
  it("accepts the root node or the list of top-level nodes", () => {
    expect(topLevelNodes(tree).map((n) => n.name)).toEqual(["Images", "Documents"]);
    expect(topLevelNodes([tree]).map((n) => n.name)).toEqual(["Organized"]);
    expect(topLevelNodes(null)).toEqual([]);
  });

  it("opens the top two levels, keeps deeper ones closed, and a leaf does not react", async () => {
    render(<PlanTreeView planId="p1" disabled={false} getPlanTree={vi.fn().mockResolvedValue([tree])} />);
    expect(screen.getByText("Building folder tree…")).toBeTruthy();
    await waitFor(() => expect(rows()).toEqual(["Organized", "Images", "2024", "Documents"]));
    fireEvent.click(screen.getByText("2024"));
    expect(rows()).toEqual(["Organized", "Images", "2024", "03", "Documents"]);
    fireEvent.click(screen.getByText("Documents"));
    expect(rows()).toEqual(["Organized", "Images", "2024", "03", "Documents"]);
    fireEvent.click(screen.getByText("Organized"));
    expect(rows()).toEqual(["Organized"]);
    expect(document.querySelector(".tree-size")!.textContent).toBe("2.0 KB");
  });

  it("loads again for every new plan and starts over with the open rule", async () => {
    const getPlanTree = vi.fn().mockResolvedValue([tree]);
    const view = render(<PlanTreeView planId="p1" disabled={false} getPlanTree={getPlanTree} />);
    await waitFor(() => expect(rows()).toHaveLength(4));
    fireEvent.click(screen.getByText("2024"));
    view.rerender(<PlanTreeView planId="p2" disabled={false} getPlanTree={getPlanTree} />);
    await waitFor(() => expect(rows()).toEqual(["Organized", "Images", "2024", "Documents"]));
    expect(getPlanTree).toHaveBeenCalledTimes(2);
  });

  it.each([
    [new QuorvaneError("NO_ACTIVE_PLAN", "No active plan"), "No active plan"],
    [new QuorvaneError("IPC_ERROR", ""), "Failed to load tree"],
  ])("shows a failure's message", async (error, text) => {
    render(<PlanTreeView planId="p1" disabled={false} getPlanTree={vi.fn().mockRejectedValue(error)} />);
    await waitFor(() => expect(screen.getByText(text)).toBeTruthy());
  });

  it("says when the plan has no folders", async () => {
    render(<PlanTreeView planId="p1" disabled={false} getPlanTree={vi.fn().mockResolvedValue([])} />);
    await waitFor(() => expect(screen.getByText("No folders in the current plan.")).toBeTruthy());
  });

  it("opens a node by the rule or by a toggle, and a toggled node's children keep their own rule", () => {
    const names = (toggled: string[]) => visibleTreeRows([tree], new Set(toggled)).map((r) => `${r.depth}:${r.node.name}${r.open ? "+" : ""}`);
    expect(names([])).toEqual(["0:Organized+", "1:Images+", "2:2024", "1:Documents"]);
    expect(names(["/0/0/0"])).toEqual(["0:Organized+", "1:Images+", "2:2024+", "3:03", "1:Documents"]);
    expect(names(["/0/0"])).toEqual(["0:Organized+", "1:Images", "1:Documents"]);
    expect(names(["/0"])).toEqual(["0:Organized"]);
    // A leaf is never open, whatever its key holds.
    expect(names(["/0/1"])).toEqual(["0:Organized+", "1:Images+", "2:2024", "1:Documents"]);
  });
});

describe("PlanTreeView with thousands of files in one folder", () => {
  const COUNT = 20000;
  const files = Array.from({ length: COUNT }, (_, i) => node(`file${String(i).padStart(5, "0")}.pdf`));
  const big: PlanTreeNode[] = [node("Documents", files, COUNT), node("Images", [node("a.jpg")])];
  // The box is at most 480 px high: 15 rows, plus the rows drawn around them.
  const bound = Math.ceil(480 / TREE_ROW_PX) + 2 * OVERSCAN_ROWS;
  const box = () => screen.getByTestId("plan-tree");
  const drawn = () => [...box().querySelectorAll<HTMLElement>(".window-row")];
  const scrollTo = (top: number) => {
    box().scrollTop = top;
    fireEvent.scroll(box());
  };

  it("draws only the rows in view, the whole height kept for scrolling to the last file", async () => {
    render(<PlanTreeView planId="p1" disabled={false} getPlanTree={vi.fn().mockResolvedValue(big)} />);
    await waitFor(() => expect(rows()[0]).toBe("Documents"));
    // Documents, its files, Images and its one file.
    expect(box().getAttribute("data-count")).toBe(String(COUNT + 3));
    expect(drawn().length).toBeLessThanOrEqual(bound);
    expect((box().firstElementChild as HTMLElement).style.height).toBe(`${(COUNT + 3) * TREE_ROW_PX}px`);
    scrollTo((COUNT + 3) * TREE_ROW_PX);
    expect(drawn().length).toBeLessThanOrEqual(bound);
    expect(rows().slice(-3)).toEqual(["file19999.pdf", "Images", "a.jpg"]);
    const last = drawn().find((r) => r.textContent?.includes("file19999.pdf"));
    expect(last?.style.top).toBe(`${COUNT * TREE_ROW_PX}px`);
  });

  it("keeps the focused row, and the rows beside it, while it is scrolled away, and lets it go with the focus", async () => {
    render(<PlanTreeView planId="p1" disabled={false} getPlanTree={vi.fn().mockResolvedValue(big)} />);
    await waitFor(() => expect(rows()[0]).toBe("Documents"));
    const row = screen.getByText("file00003.pdf").closest("button") as HTMLButtonElement;
    row.focus();
    // Removing the row, also for a moment to move it, would drop the focus to the page.
    const removed: Node[] = [];
    const watcher = new MutationObserver((records) => records.forEach((r) => removed.push(...r.removedNodes)));
    watcher.observe(box().firstElementChild!, { childList: true });
    for (const top of [(COUNT + 3) * TREE_ROW_PX, 5000 * TREE_ROW_PX, 0, 10 * TREE_ROW_PX]) {
      scrollTo(top);
      await Promise.resolve();
      expect(document.activeElement).toBe(row);
      expect(row.isConnected).toBe(true);
      expect(rows()).toEqual(expect.arrayContaining(["file00002.pdf", "file00003.pdf", "file00004.pdf"]));
      expect(drawn().length).toBeLessThanOrEqual(bound + 3);
      // In the order of the tree, so Tab goes from row to row.
      const order = drawn().map((r) => Number(r.getAttribute("data-row")));
      expect(order).toEqual([...order].sort((a, b) => a - b));
    }
    watcher.disconnect();
    expect(removed).not.toContain(row.closest(".window-row"));
    // Focus elsewhere: the row goes with the window again.
    row.blur();
    scrollTo((COUNT + 3) * TREE_ROW_PX);
    await waitFor(() => expect(rows()).not.toContain("file00003.pdf"));
    expect(drawn().length).toBeLessThanOrEqual(bound);
  });

  it("a toggle far down keeps the place scrolled to, and a list that got shorter below it shows its end", async () => {
    const photos = Array.from({ length: 30 }, (_, i) => node(`photo${i}.jpg`));
    const tall: PlanTreeNode[] = [node("Documents", files, COUNT), node("Images", photos, 30)];
    render(<PlanTreeView planId="p1" disabled={false} getPlanTree={vi.fn().mockResolvedValue(tall)} />);
    await waitFor(() => expect(rows()[0]).toBe("Documents"));
    // Images (row COUNT + 1) at the top of the box, its photos below it.
    scrollTo((COUNT + 1) * TREE_ROW_PX);
    fireEvent.click(screen.getByText("Images"));
    expect(box().scrollTop).toBe((COUNT + 1) * TREE_ROW_PX);
    expect(box().getAttribute("data-count")).toBe(String(COUNT + 2));
    // The browser moves the box up to the list's new end; the rows there are drawn before it says so.
    const inView = Math.floor(480 / TREE_ROW_PX);
    expect(rows()).toEqual(expect.arrayContaining([`file${COUNT - inView + 1}.pdf`, "file19999.pdf", "Images"]));
    fireEvent.click(screen.getByText("Images"));
    expect(rows()).toEqual(expect.arrayContaining(["Images", "photo0.jpg", "photo13.jpg"]));
    scrollTo(0);
    fireEvent.click(screen.getByText("Documents"));
    expect(rows().slice(0, 4)).toEqual(["Documents", "Images", "photo0.jpg", "photo1.jpg"]);
    expect(screen.getByText("Documents").closest("button")!.getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(screen.getByText("Documents"));
    expect(drawn().length).toBeLessThanOrEqual(bound);
    expect(rows().slice(0, 3)).toEqual(["Documents", "file00000.pdf", "file00001.pdf"]);
  });
});
