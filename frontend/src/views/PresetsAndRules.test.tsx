import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../components/Toasts";
import { QuorvaneError } from "../lib/api";
import type { CustomRule } from "../lib/types";
import { categories } from "../test/fixtures";
import { typeKeys } from "../test/typing";
import { blankRule, CustomRulesEditor } from "./CustomRulesEditor";
import { PresetsPanel } from "./PresetsPanel";

afterEach(cleanup);

describe("PresetsPanel", () => {
  const presets = [
    { id: "p1", name: "Photos", description: "", settings: {}, createdAt: "" },
    { id: "p2", name: "Work", description: "Office files", settings: {}, createdAt: "" },
  ];

  it("applies a preset by patching in every key of the reply", async () => {
    const applied = { theme: "dark", maxDepth: 2, detectDuplicates: true, activePresetId: "p2", watchFolder: null };
    const api = { listPresets: vi.fn().mockResolvedValue(presets), applyPreset: vi.fn().mockResolvedValue(applied), savePreset: vi.fn(), deletePreset: vi.fn() };
    const patchSettings = vi.fn();
    render(
      <ToastProvider>
        <PresetsPanel settings={{ activePresetId: "p1" }} busy={false} patchSettings={patchSettings} api={api as any} />
      </ToastProvider>,
    );
    await waitFor(() => expect(screen.getAllByTestId("preset-row")).toHaveLength(2));
    expect(screen.getAllByTestId("preset-row")[0].textContent).toContain("Active");
    expect(screen.getAllByTestId("preset-row")[0].textContent).toContain("No description");
    fireEvent.click(screen.getAllByText("Apply")[1]);
    await waitFor(() => expect(patchSettings).toHaveBeenCalledWith(applied));
    expect(screen.getByText("Preset applied")).toBeTruthy();
  });

  it("saves with trimmed texts, empties the inputs and reloads; a blank name does nothing", async () => {
    const api = { listPresets: vi.fn().mockResolvedValue([]), savePreset: vi.fn().mockResolvedValue({}), applyPreset: vi.fn(), deletePreset: vi.fn().mockRejectedValue(new QuorvaneError("INVALID_INPUT", "Preset not found: x")) };
    render(
      <ToastProvider>
        <PresetsPanel settings={{}} busy={false} patchSettings={vi.fn()} api={api as any} />
      </ToastProvider>,
    );
    await waitFor(() => expect(screen.getByText("No presets yet. Save your current settings as a profile for quick switching.")).toBeTruthy());
    const name = screen.getByPlaceholderText("Preset name") as HTMLInputElement;
    fireEvent.input(name, { target: { value: "   " } });
    fireEvent.keyDown(name, { key: "Enter" });
    expect(api.savePreset).not.toHaveBeenCalled();
    fireEvent.input(name, { target: { value: " Mine " } });
    fireEvent.input(screen.getByPlaceholderText("Description (optional)"), { target: { value: " desc " } });
    fireEvent.click(screen.getByText("Save current"));
    await waitFor(() => expect(screen.getByText("Preset saved")).toBeTruthy());
    expect(api.savePreset).toHaveBeenCalledWith("Mine", "desc");
    expect(name.value).toBe("");
    expect(api.listPresets).toHaveBeenCalledTimes(2);
  });
});

describe("CustomRulesEditor", () => {
  it("a blank rule has a fresh id and the defaults", () => {
    const a = blankRule();
    const b = blankRule();
    expect(a.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(a.id).not.toBe(b.id);
    expect({ ...a, id: "" }).toEqual({ id: "", name: "", enabled: true, matchKind: "filenameContains", pattern: "", categoryId: "documents", subcategory: null, sensitive: false, priority: 0 });
  });

  function mountRules(rules: CustomRule[], upsert = vi.fn().mockResolvedValue({})) {
    let stored = [...rules];
    const api = {
      listCustomRules: vi.fn(async () => stored),
      upsertCustomRule: vi.fn(async (rule: CustomRule) => {
        await upsert(rule);
        const saved = { ...rule, id: rule.id || "new-id" };
        stored = stored.some((r) => r.id === saved.id) ? stored.map((r) => (r.id === saved.id ? saved : r)) : [...stored, saved];
        return saved;
      }),
      deleteCustomRule: vi.fn(async (id: string) => {
        stored = stored.filter((r) => r.id !== id);
        return null;
      }),
    };
    render(
      <ToastProvider>
        <CustomRulesEditor categories={categories} busy={false} api={api as any} />
      </ToastProvider>,
    );
    return api;
  }

  it("Add rule sends id \"\" with the form's fields, then resets the form", async () => {
    const api = mountRules([]);
    await waitFor(() => screen.getByLabelText("Rule name"));
    fireEvent.input(screen.getByLabelText("Rule name"), { target: { value: "Invoices" } });
    fireEvent.input(screen.getByLabelText("Pattern"), { target: { value: " invoice " } });
    fireEvent.change(screen.getByLabelText("Category"), { target: { value: "pdf" } });
    fireEvent.input(screen.getByLabelText("Subcategory (optional)"), { target: { value: "  " } });
    fireEvent.input(screen.getByLabelText("Priority"), { target: { value: "x" } });
    fireEvent.click(screen.getByText("Add rule"));
    await waitFor(() => expect(screen.getByText("Rule saved")).toBeTruthy());
    expect(api.upsertCustomRule).toHaveBeenCalledWith({ id: "", name: "Invoices", enabled: true, matchKind: "filenameContains", pattern: " invoice ", categoryId: "pdf", subcategory: null, sensitive: false, priority: 0 });
    expect(screen.getByTestId("rule-row").textContent).toContain("Filename contains:  invoice  → PDF");
    expect((screen.getByLabelText("Rule name") as HTMLInputElement).value).toBe("");
  });

  it("the subcategory keeps what is typed, key by key, and stores it trimmed", async () => {
    const api = mountRules([]);
    await waitFor(() => screen.getByLabelText("Rule name"));
    fireEvent.input(screen.getByLabelText("Rule name"), { target: { value: "Taxes" } });
    fireEvent.input(screen.getByLabelText("Pattern"), { target: { value: "tax" } });
    const subcategory = screen.getByLabelText("Subcategory (optional)") as HTMLInputElement;
    typeKeys(subcategory, " Tax returns ");
    expect(subcategory.value).toBe(" Tax returns ");
    fireEvent.blur(subcategory);
    expect(subcategory.value).toBe("Tax returns");
    fireEvent.click(screen.getByText("Add rule"));
    await waitFor(() => expect(screen.getByText("Rule saved")).toBeTruthy());
    expect(api.upsertCustomRule).toHaveBeenCalledWith(expect.objectContaining({ subcategory: "Tax returns" }));
    expect((screen.getByLabelText("Subcategory (optional)") as HTMLInputElement).value).toBe("");
  });

  it("a rule without a pattern is refused with a warning and the form still resets", async () => {
    const api = mountRules([]);
    await waitFor(() => screen.getByLabelText("Rule name"));
    fireEvent.input(screen.getByLabelText("Rule name"), { target: { value: "No pattern" } });
    fireEvent.click(screen.getByText("Add rule"));
    await waitFor(() => expect(screen.getByText("Rule needs a name and pattern")).toBeTruthy());
    expect(api.upsertCustomRule).not.toHaveBeenCalled();
    expect((screen.getByLabelText("Rule name") as HTMLInputElement).value).toBe("");
  });

  it("Disable keeps the rule's id and shows the badge; delete asks nothing", async () => {
    const rule: CustomRule = { id: "r-1", name: "Scans", enabled: true, matchKind: "pathContains", pattern: "scan", categoryId: "unknown-cat", subcategory: null, sensitive: true, priority: 2 };
    const api = mountRules([rule]);
    await waitFor(() => expect(screen.getByTestId("rule-row").textContent).toContain("Path contains: scan → unknown-cat"));
    fireEvent.click(screen.getByText("Disable"));
    await waitFor(() => expect(screen.getByText("Disabled")).toBeTruthy());
    expect(api.upsertCustomRule).toHaveBeenCalledWith({ ...rule, enabled: false });
    fireEvent.click(screen.getByLabelText("Delete rule"));
    await waitFor(() => expect(screen.getByText("Rule deleted")).toBeTruthy());
    expect(api.deleteCustomRule).toHaveBeenCalledWith("r-1");
    expect(screen.queryByTestId("rule-row")).toBeNull();
  });
});
