import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { QuorvaneError } from "../lib/api";
import type { PlanTreeNode } from "../lib/types";
import { PlanTreeView, topLevelNodes } from "./PlanTreeView";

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
});
