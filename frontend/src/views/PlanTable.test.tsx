import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { categories, item, plan } from "../test/fixtures";
import { confidenceColor, confidenceTooltip, filterItems, pageCountOf, PlanTable, rangeLabel, ROW_SLICE } from "./PlanTable";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const items = [
  item(0, { fileName: "Invoice.pdf", categoryId: "pdf", relativeDestination: "PDF/Invoice.pdf" }),
  item(1, { warning: "Name conflict", confidence: 0.49 }),
  item(2, { confidence: 0.5, duplicateOf: "/home/u/in/file0.txt" }),
  item(3, { isCloudPlaceholder: true, included: false }),
  item(4, { isSensitive: true, isArchived: true }),
  item(5, { renamedFileName: "2024-report.txt", fileName: "old-name.txt", sourcePath: "/home/u/Projects/old-name.txt" }),
];

describe("filterItems", () => {
  const cases: Array<[string, string, string, string, number[]]> = [
    ["everything", "", "all", "all", [0, 1, 2, 3, 4, 5]],
    ["search in file name, any case", "INVOICE", "all", "all", [0]],
    ["search trims", "  invoice ", "all", "all", [0]],
    ["search in destination", "pdf/", "all", "all", [0]],
    ["search in source path", "projects", "all", "all", [5]],
    ["search uses the old name, not the new one", "2024-report", "all", "all", []],
    ["old name is found", "old-name", "all", "all", [5]],
    ["category filter", "", "pdf", "all", [0]],
    ["warnings", "", "all", "warnings", [1]],
    ["low confidence is below one half", "", "all", "lowConfidence", [1]],
    ["duplicates", "", "all", "duplicates", [2]],
    ["cloud", "", "all", "cloud", [3]],
    ["sensitive", "", "all", "sensitive", [4]],
    ["archived", "", "all", "archived", [4]],
    ["excluded", "", "all", "excluded", [3]],
    ["all three combine", "file", "documents", "excluded", [3]],
  ];
  it.each(cases)("%s", (_name, search, category, view, expected) => {
    expect(filterItems(items, search, category, view).map((i) => i.index)).toEqual(expected);
  });
});

describe("paging and labels", () => {
  it.each([
    [0, 0, 1, "No entries"],
    [0, 60, 1, "1–60 of 60"],
    [0, 61, 2, "1–60 of 61"],
    [1, 61, 2, "61–61 of 61"],
    [2, 20000, 334, "121–180 of 20000"],
  ])("page %i of %i filtered", (page, filtered, pages, label) => {
    expect(pageCountOf(filtered)).toBe(pages);
    expect(rangeLabel(page, filtered)).toBe(label);
  });

  it.each([
    [0.75, "var(--success)"],
    [1, "var(--success)"],
    [0.74, "var(--warning)"],
    [0.5, "var(--warning)"],
    [0.49, "var(--danger)"],
  ])("confidence %s is %s", (c, color) => expect(confidenceColor(c)).toBe(color));

  it("lists reasons and facts in the confidence tooltip", () => {
    const text = confidenceTooltip(item(0, { reasons: ["a", "b"], detectedType: "PDF", duplicateOf: "/k", cloudProvider: "Box", renamedFileName: "n.txt" }));
    expect(text.split("\n")).toEqual(["a", "b", "Type from signature: PDF", "Duplicate of: /k", "Cloud: Box", "Renamed to: n.txt"]);
  });
});

function mountTable(planItems = items, overrides: Record<string, any> = {}) {
  const props = {
    plan: plan(planItems),
    categories,
    disabled: false,
    onChangeCategory: vi.fn(),
    onBulkSetCategory: vi.fn(),
    onApplySimilar: vi.fn(),
    onToggleIncluded: vi.fn(),
    onReveal: vi.fn(),
    getThumbnail: vi.fn().mockResolvedValue(null),
    ...overrides,
  };
  const view = render(<PlanTable {...props} />);
  return { props, view };
}

const shownIndices = () => [...document.querySelectorAll("tbody tr[data-index]")].map((r) => Number(r.getAttribute("data-index")));

describe("PlanTable", () => {
  const many = Array.from({ length: 130 }, (_, i) => item(i, { confidence: i % 2 ? 0.3 : 0.9 }));

  it("draws one page of 60 rows, pages on, and goes back to the first page on a filter change", () => {
    vi.useFakeTimers();
    mountTable(many);
    // A new table draws its first rows at once and one more slice in each task after them.
    expect(shownIndices()).toEqual(Array.from({ length: ROW_SLICE }, (_, i) => i));
    for (let drawn = 2 * ROW_SLICE; drawn <= 60; drawn += ROW_SLICE) {
      act(() => { vi.advanceTimersByTime(0); });
      expect(shownIndices()).toHaveLength(drawn);
    }
    expect(shownIndices()).toEqual(Array.from({ length: 60 }, (_, i) => i));
    expect(screen.getByTestId("page-range").textContent).toBe("1–60 of 130");
    fireEvent.click(screen.getByText("Next"));
    fireEvent.click(screen.getByText("Next"));
    expect(screen.getByTestId("page-number").textContent).toBe("3 / 3");
    expect(shownIndices()).toEqual(Array.from({ length: 10 }, (_, i) => 120 + i));
    expect((screen.getByText("Next").closest("button") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("View"), { target: { value: "lowConfidence" } });
    expect(screen.getByTestId("page-number").textContent).toBe("1 / 2");
    expect(screen.getByTestId("page-range").textContent).toBe("1–60 of 65");
  });

  it("falls back to the first page when a new plan has fewer pages", () => {
    const { props, view } = mountTable(many);
    fireEvent.click(screen.getByText("Next"));
    view.rerender(<PlanTable {...props} plan={plan(many.slice(0, 10), "plan-2")} />);
    expect(screen.getByTestId("page-number").textContent).toBe("1 / 1");
    expect(shownIndices()).toHaveLength(10);
  });

  it("toggles the page: Deselect page when every row is included", () => {
    const { props } = mountTable(items.filter((i) => i.included));
    fireEvent.click(screen.getByText("Deselect page"));
    expect(props.onToggleIncluded).toHaveBeenCalledWith([0, 1, 2, 4, 5], false);
    cleanup();
    const second = mountTable(items);
    fireEvent.click(screen.getByText("Select page"));
    expect(second.props.onToggleIncluded).toHaveBeenCalledWith([0, 1, 2, 3, 4, 5], true);
  });

  it("bulk bar acts on the filtered items across pages", () => {
    const { props } = mountTable(many);
    fireEvent.change(screen.getByLabelText("Bulk category"), { target: { value: "pdf" } });
    fireEvent.click(screen.getByText("Apply to filtered (130)"));
    expect(props.onBulkSetCategory).toHaveBeenCalledWith(many.map((i) => i.index), "pdf");
    fireEvent.click(screen.getByText("Select low confidence"));
    expect((props.onToggleIncluded.mock.calls[0][0] as number[]).length).toBe(65);
    expect((screen.getByText("Exclude duplicates") as HTMLButtonElement).disabled).toBe(true);
  });

  it("offers in the category filter only the summary's categories", () => {
    mountTable([item(0, { categoryId: "pdf", included: false }), item(1)]);
    const options = [...(screen.getByLabelText("Category filter") as HTMLSelectElement).options].map((o) => o.textContent);
    expect(options).toEqual(["All categories", "Documents (1)"]);
  });

  it("falls back to all categories when the filtered category no longer has files, and keeps it while it has", () => {
    const fonts = [item(0, { categoryId: "pdf" }), item(1, { categoryId: "pdf" }), item(2), item(3)];
    const { props, view } = mountTable(fonts);
    const filter = () => screen.getByLabelText("Category filter") as HTMLSelectElement;
    fireEvent.change(filter(), { target: { value: "pdf" } });
    expect(shownIndices()).toEqual([0, 1]);
    // One of the two given another category: the filter stays.
    const one = fonts.map((i) => (i.index === 0 ? { ...i, categoryId: "documents" } : i));
    view.rerender(<PlanTable {...props} plan={plan(one, "plan-2")} />);
    expect(filter().value).toBe("pdf");
    expect(shownIndices()).toEqual([1]);
    // Both of them: all categories, every row, and the bulk button counts them.
    const none = fonts.map((i) => ({ ...i, categoryId: "documents" }));
    view.rerender(<PlanTable {...props} plan={plan(none, "plan-3")} />);
    expect(filter().value).toBe("all");
    expect(filter().selectedOptions[0].textContent).toBe("All categories");
    expect(shownIndices()).toEqual([0, 1, 2, 3]);
    expect(screen.getByText("Apply to filtered (4)")).toBeTruthy();
    // A category that comes back later is not chosen again by itself.
    view.rerender(<PlanTable {...props} plan={plan(fonts, "plan-4")} />);
    expect(filter().value).toBe("all");
  });

  it("keeps the filter in force in the select while every file of it is excluded, and offers it no more once left", () => {
    const mixed = [item(0, { categoryId: "pdf" }), item(1, { categoryId: "pdf" }), item(2), item(3)];
    const { props, view } = mountTable(mixed);
    const filter = () => screen.getByLabelText("Category filter") as HTMLSelectElement;
    const options = () => [...filter().options].map((o) => o.textContent);
    fireEvent.change(filter(), { target: { value: "pdf" } });
    // Both PDFs excluded: the summary no longer lists the category, the table still shows them.
    const excluded = mixed.map((i) => (i.categoryId === "pdf" ? { ...i, included: false } : i));
    view.rerender(<PlanTable {...props} plan={plan(excluded, "plan-2")} />);
    expect(filter().value).toBe("pdf");
    expect(filter().selectedOptions[0].textContent).toBe("PDF (0)");
    expect(options()).toEqual(["All categories", "Documents (2)", "PDF (0)"]);
    expect(shownIndices()).toEqual([0, 1]);
    expect(screen.getByTestId("page-range").textContent).toBe("1–2 of 2");
    // One of them included again: the summary's entry, once.
    const one = excluded.map((i) => (i.index === 0 ? { ...i, included: true } : i));
    view.rerender(<PlanTable {...props} plan={plan(one, "plan-3")} />);
    expect(options()).toEqual(["All categories", "Pdf (1)", "Documents (2)"]);
    expect(filter().value).toBe("pdf");
    // Excluded again, then another filter picked: the category without included files is not offered.
    view.rerender(<PlanTable {...props} plan={plan(excluded, "plan-4")} />);
    fireEvent.change(filter(), { target: { value: "documents" } });
    expect(options()).toEqual(["All categories", "Documents (2)"]);
    expect(shownIndices()).toEqual([2, 3]);
  });

  it("shows that a bulk change is at work until its answer is there", async () => {
    let answer!: () => void;
    const onBulkSetCategory = vi.fn(() => new Promise<void>((resolve) => (answer = resolve)));
    mountTable(items, { onBulkSetCategory });
    fireEvent.click(screen.getByText("Apply to filtered (6)"));
    const button = screen.getByText("Applying…").closest("button") as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.getAttribute("aria-busy")).toBe("true");
    expect(button.querySelector(".spin")).toBeTruthy();
    fireEvent.click(button);
    expect(onBulkSetCategory).toHaveBeenCalledTimes(1);
    answer();
    await waitFor(() => expect((screen.getByText("Apply to filtered (6)") as HTMLButtonElement).disabled).toBe(false));
  });

  it("shows the new name in bold, the message for an empty page, and row actions", () => {
    const { props } = mountTable(items);
    expect(screen.getByText("2024-report.txt")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Category of Invoice.pdf"), { target: { value: "images" } });
    expect(props.onChangeCategory).toHaveBeenCalledWith(0, "images");
    fireEvent.click(screen.getByLabelText("Include Invoice.pdf"));
    expect(props.onToggleIncluded).toHaveBeenCalledWith([0], false);
    fireEvent.click(screen.getAllByLabelText("Apply category to similar files")[0]);
    expect(props.onApplySimilar).toHaveBeenCalledWith(0, "pdf");
    fireEvent.input(screen.getByPlaceholderText("Search by name or destination…"), { target: { value: "zzz" } });
    expect(screen.getByText("No files match the filters.")).toBeTruthy();
  });

  it("disables every control but reveal while busy", () => {
    const { props } = mountTable(items, { disabled: true });
    expect((screen.getByLabelText("Include Invoice.pdf") as HTMLInputElement).disabled).toBe(true);
    expect((screen.getByLabelText("Category of Invoice.pdf") as HTMLSelectElement).disabled).toBe(true);
    const reveal = screen.getAllByLabelText("Open file location")[0] as HTMLButtonElement;
    expect(reveal.disabled).toBe(false);
    fireEvent.click(reveal);
    expect(props.onReveal).toHaveBeenCalledWith(items[0].sourcePath);
  });

  it("asks one thumbnail per row and keeps the icon for a null answer", async () => {
    const getThumbnail = vi.fn(async (path: string) => (path.endsWith("file1.txt") ? "data:image/jpeg;base64,AAAA" : null));
    mountTable(items.slice(0, 3), { getThumbnail });
    await waitFor(() => expect(document.querySelectorAll("img.thumb")).toHaveLength(1));
    expect(getThumbnail).toHaveBeenCalledTimes(3);
    expect(document.querySelectorAll(".thumb-placeholder")).toHaveLength(2);
  });

  it("shows file names from disk as text", () => {
    mountTable([item(0, { fileName: "<img src=x onerror=alert(1)>", renamedFileName: null })]);
    expect(screen.getByText("<img src=x onerror=alert(1)>")).toBeTruthy();
    expect(document.querySelectorAll("tbody img")).toHaveLength(0);
  });
});
