import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useState } from "preact/hooks";
import { ToastProvider } from "../components/Toasts";
import { QuorvaneError } from "../lib/api";
import { categories } from "../test/fixtures";
import { installFakeShell } from "../test/fakeShell";
import { typeKeys } from "../test/typing";
import { SettingsView } from "./SettingsView";
import { listWithEntry, numberOrFallback, type ListField } from "./settingsRules";

afterEach(() => {
  cleanup();
  delete (window as any).webkit;
});

describe("number fields", () => {
  it.each([
    ["250", 1, 250],
    ["", 1, 1],
    ["0", 0.75, 0.75],
    ["0.05", 0.75, 0.05],
    ["", 16384, 16384],
    ["", 365, 365],
    ["", 0, 0],
    ["-3", 0, -3],
    ["1.5", 1, 1.5],
    ["abc", 365, 365],
  ])("%j with fallback %s saves %s", (text, fallback, saved) => expect(numberOrFallback(text, fallback)).toBe(saved));
});

describe("list fields", () => {
  const cases: Array<[string, ListField, string[], string, string[] | null]> = [
    ["extension loses its dot and case", "skipExtensions", [], ".TMP", ["tmp"]],
    ["extension already listed", "skipExtensions", ["tmp"], "tmp", null],
    ["only one leading dot goes", "skipExtensions", [], "..bak", [".bak"]],
    ["blank extension", "skipExtensions", [], "  . ", null],
    ["folder is trimmed, case kept", "excludedDirs", [], "  node_modules ", ["node_modules"]],
    ["folders compare exactly", "excludedDirs", ["Build"], "build", ["Build", "build"]],
    ["pattern trimmed, kept as typed", "skipFilenamePatterns", [], " ~\\$.* ", ["~\\$.*"]],
    ["pattern already listed", "excludedDirPatterns", [".*backup.*"], ".*backup.*", null],
    ["empty pattern", "excludedDirPatterns", [], "   ", null],
  ];
  it.each(cases)("%s", (_name, field, current, typed, expected) => expect(listWithEntry(field, current, typed)).toEqual(expected));
});

const baseSettings = {
  theme: "light",
  outputMode: "inPlace",
  organizedRootName: "Organized",
  minFilesPerFolder: 3,
  maxDepth: 8,
  minFileSize: 0,
  contentSampleBytes: 16384,
  readContent: true,
  skipExtensions: ["tmp"],
  excludedDirs: [],
  skipFilenamePatterns: [],
  excludedDirPatterns: [],
  watchFolder: "/home/u/Downloads",
  watchEnabled: false,
  sensitiveEnabled: true,
  encryptSensitiveFiles: true,
  archiveOlderThanDays: 365,
  watchMinConfidence: 0.75,
  activePresetId: null,
};

function mount(overrides: Record<string, unknown> = {}, apiOverrides: Record<string, any> = {}) {
  const order: string[] = [];
  const patchSettings = vi.fn((patch) => order.push(`patch:${Object.keys(patch).join(",")}`));
  const adoptSettings = vi.fn();
  const api = {
    startWatchFolder: vi.fn(async () => order.push("start")),
    stopWatchFolder: vi.fn(async () => order.push("stop")),
    setSensitivePassword: vi.fn(async () => null),
    getSettings: vi.fn(async () => ({ ...baseSettings, sensitivePasswordHash: "argon-hash" })),
    installShellIntegration: vi.fn(async () => null),
    uninstallShellIntegration: vi.fn(async () => null),
    clearScanCache: vi.fn(async () => null),
    ...apiOverrides,
  };
  // The presets and rules cards talk to the shell directly.
  installFakeShell({ list_presets: () => [], list_custom_rules: () => [] });
  render(
    <ToastProvider>
      <SettingsView
        settings={{ ...baseSettings, ...overrides }}
        appInfo={{ version: "1.0.0", configDir: "/c", dataDir: "/d", sessionsDir: "/s", logDir: "/l", busy: false, launchFolder: null, watchFolder: null, shellInstalled: false }}
        categories={categories}
        busy={false}
        patchSettings={patchSettings}
        adoptSettings={adoptSettings}
        reset={vi.fn()}
        reveal={vi.fn()}
        api={api as any}
        pickFolders={vi.fn(async () => ["/picked"])}
      />
    </ToastProvider>,
  );
  return { patchSettings, adoptSettings, api, order };
}

describe("SettingsView", () => {
  it.each([
    ["on, no password yet", { sensitiveEnabled: true }, true, false],
    ["off after a preset, with a password that sealed runs need", { sensitiveEnabled: false, sensitivePasswordHash: "argon-hash" }, true, true],
    ["off, never given a password", { sensitiveEnabled: false }, false, false],
  ])("the vault password stays reachable: %s", (_name, overrides, shown, note) => {
    mount(overrides);
    expect(screen.queryByLabelText("New vault password") !== null).toBe(shown);
    expect(screen.queryByTestId("vault-kept") !== null).toBe(note);
  });

  it("saves a number field with its fallback when editing ends, one key per field", () => {
    const { patchSettings } = mount();
    ["Minimum files per subfolder", "Min confidence for auto-execute", "Archive files older than (days)"].forEach((label, done) => {
      const field = screen.getByLabelText(label) as HTMLInputElement;
      typeKeys(field, label.startsWith("Min confidence") ? "0" : "", { clear: true });
      expect(patchSettings).toHaveBeenCalledTimes(done);
      if (label.startsWith("Archive")) fireEvent.keyDown(field, { key: "Enter" });
      else fireEvent.blur(field);
    });
    expect(patchSettings.mock.calls.map((c) => c[0])).toEqual([{ minFilesPerFolder: 1 }, { watchMinConfidence: 0.75 }, { archiveOlderThanDays: 365 }]);
  });

  it("adds a tag by Enter and removes one by its button", () => {
    const { patchSettings } = mount();
    const input = screen.getByLabelText("Ignored extensions") as HTMLInputElement;
    fireEvent.input(input, { target: { value: ".LOG" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(patchSettings).toHaveBeenLastCalledWith({ skipExtensions: ["tmp", "log"] });
    expect(input.value).toBe("");
    fireEvent.click(screen.getByLabelText("Remove tmp"));
    expect(patchSettings).toHaveBeenLastCalledWith({ skipExtensions: [] });
    expect(screen.getByTestId("tags-skipExtensions").textContent).toBe(".tmp");
  });

  it("turning the watch switch on saves first, then starts the watcher", async () => {
    const { order } = mount();
    fireEvent.click(screen.getByLabelText("Watch folder", { selector: "input[role=switch]" }));
    await waitFor(() => expect(screen.getByText("Watch folder started")).toBeTruthy());
    expect(order).toEqual(["patch:watchEnabled", "start"]);
  });

  it("turning the watch on while another window watches says so as information, not as a failure", async () => {
    mount({}, { startWatchFolder: vi.fn(async () => "elsewhere") });
    fireEvent.click(screen.getByLabelText("Watch folder", { selector: "input[role=switch]" }));
    await waitFor(() => expect(screen.getByText("The watch runs in the other window")).toBeTruthy());
    expect(screen.queryByText("Watch folder failed")).toBeNull();
    expect(screen.queryByText("Watch folder started")).toBeNull();
  });

  it("turning it off saves first, then stops the watcher; a failure is reported", async () => {
    const { order } = mount({ watchEnabled: true }, { stopWatchFolder: vi.fn(async () => { order.push("stop"); throw new QuorvaneError("IO_ERROR", "nope"); }) });
    fireEvent.click(screen.getByLabelText("Watch folder", { selector: "input[role=switch]" }));
    await waitFor(() => expect(screen.getByText("Watch folder failed")).toBeTruthy());
    expect(order).toEqual(["patch:watchEnabled", "stop"]);
  });

  it("the watch switch waits for a watch folder", () => {
    mount({ watchFolder: null });
    expect((screen.getByLabelText("Watch folder", { selector: "input[role=switch]" }) as HTMLInputElement).disabled).toBe(true);
  });

  it("sets the vault password as typed, empties the field and takes the new hash", async () => {
    const { api, adoptSettings } = mount();
    const field = screen.getByLabelText("New vault password") as HTMLInputElement;
    fireEvent.input(field, { target: { value: "   " } });
    fireEvent.click(screen.getByText("Set password"));
    expect(api.setSensitivePassword).not.toHaveBeenCalled();
    fireEvent.input(field, { target: { value: " secret words " } });
    fireEvent.click(screen.getByText("Set password"));
    await waitFor(() => expect(adoptSettings).toHaveBeenCalledWith({ sensitivePasswordHash: "argon-hash" }));
    expect(api.setSensitivePassword).toHaveBeenCalledWith(" secret words ");
    expect(field.value).toBe("");
    expect(screen.getByText("Vault password updated")).toBeTruthy();
  });

  it("a refused password keeps the field and says why", async () => {
    const { adoptSettings } = mount({}, { setSensitivePassword: vi.fn().mockRejectedValue(new QuorvaneError("INVALID_INPUT", "Password too short")) });
    const field = screen.getByLabelText("New vault password") as HTMLInputElement;
    fireEvent.input(field, { target: { value: "abc" } });
    fireEvent.click(screen.getByText("Set password"));
    await waitFor(() => expect(screen.getByText("Failed to set password")).toBeTruthy());
    expect(screen.getByText("Password too short")).toBeTruthy();
    expect(adoptSettings).not.toHaveBeenCalled();
  });

  it("choosing a separate destination without a folder asks for the folder and saves both at once", async () => {
    const { patchSettings } = mount();
    fireEvent.change(screen.getByLabelText("Where the structure is created"), { target: { value: "custom" } });
    await waitFor(() => expect(patchSettings).toHaveBeenCalledWith({ customOutputDir: "/picked", outputMode: "custom" }));
  });

  it("picks a theme and marks the active one", () => {
    const { patchSettings } = mount({ theme: "forest" });
    expect(document.querySelector(".theme-card.active")!.getAttribute("data-theme-id")).toBe("forest");
    fireEvent.click(document.querySelector('[data-theme-id="ocean"]')!);
    expect(patchSettings).toHaveBeenCalledWith({ theme: "ocean" });
  });

  it("uses the Linux wording for the context-menu switch", () => {
    mount();
    expect(screen.getByText("Organize from file manager's right-click menu.")).toBeTruthy();
  });
});

// The view over a settings record that changes as the core answers: each patch comes back normalised
// at once, the way a quick reply to the save would, so a field that took the reply would lose the typing.
function mountLive(normalize: (record: Record<string, any>) => Record<string, any>) {
  const patches: Array<Record<string, unknown>> = [];
  let setRecord: (update: (r: Record<string, any>) => Record<string, any>) => void = () => undefined;
  function Live() {
    const [record, set] = useState<Record<string, any>>(baseSettings);
    setRecord = set;
    return (
      <SettingsView
        settings={record}
        appInfo={null}
        categories={categories}
        busy={false}
        patchSettings={(patch) => {
          patches.push(patch);
          set((r) => normalize({ ...r, ...patch }));
        }}
        adoptSettings={vi.fn()}
        reset={vi.fn()}
        reveal={vi.fn()}
        api={{} as any}
        pickFolders={vi.fn(async () => null)}
      />
    );
  }
  installFakeShell({ list_presets: () => [], list_custom_rules: () => [] });
  render(
    <ToastProvider>
      <Live />
    </ToastProvider>,
  );
  return { patches, replace: (patch: Record<string, unknown>) => act(() => setRecord((r) => ({ ...r, ...patch }))) };
}

const clampLikeTheCore = (r: Record<string, any>) => ({
  ...r,
  contentSampleBytes: Math.min(Math.max(r.contentSampleBytes, 1024), 1048576),
  watchMinConfidence: Math.min(Math.max(r.watchMinConfidence, 0.1), 1),
  organizedRootName: String(r.organizedRootName).trim(),
});

describe("fields being edited", () => {
  it.each([
    ["Content sample size (bytes)", "4096", "contentSampleBytes", 4096],
    ["Min confidence for auto-execute", "0.9", "watchMinConfidence", 0.9],
    ["Maximum subfolder depth", "12", "maxDepth", 12],
  ])("%s typed digit by digit saves %s once, when the field is left", (label, keys, key, saved) => {
    const { patches } = mountLive(clampLikeTheCore);
    const field = screen.getByLabelText(label) as HTMLInputElement;
    typeKeys(field, keys, { clear: true });
    expect(field.value).toBe(keys);
    expect(patches).toEqual([]);
    fireEvent.blur(field);
    expect(patches).toEqual([{ [key]: saved }]);
    expect(field.value).toBe(String(saved));
  });

  it("Enter ends the editing: the field then shows the value the core saved", () => {
    const { patches } = mountLive(clampLikeTheCore);
    const field = screen.getByLabelText("Content sample size (bytes)") as HTMLInputElement;
    typeKeys(field, "4", { clear: true });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(patches).toEqual([{ contentSampleBytes: 4 }]);
    expect(field.value).toBe("1024");
    fireEvent.blur(field);
    expect(patches).toHaveLength(1);
  });

  it("a text field keeps its inner blank while each keystroke saves; leaving it shows the saved text", () => {
    const { patches } = mountLive(clampLikeTheCore);
    const field = screen.getByLabelText("Organization folder name") as HTMLInputElement;
    typeKeys(field, "My Files ", { clear: true });
    expect(field.value).toBe("My Files ");
    expect(patches.map((p) => p.organizedRootName)).toEqual(["", "M", "My", "My ", "My F", "My Fi", "My Fil", "My File", "My Files", "My Files "]);
    fireEvent.blur(field);
    expect(field.value).toBe("My Files");
  });

  it("a value saved elsewhere shows in a field that is not being edited", () => {
    const { replace } = mountLive(clampLikeTheCore);
    const field = screen.getByLabelText("Maximum subfolder depth") as HTMLInputElement;
    typeKeys(field, "3", { clear: true });
    replace({ maxDepth: 9 });
    expect(field.value).toBe("3");
    fireEvent.blur(field);
    replace({ maxDepth: 5 });
    expect(field.value).toBe("5");
  });

  it("a pending edit is saved when the view goes away", () => {
    const { patches } = mountLive(clampLikeTheCore);
    typeKeys(screen.getByLabelText("Minimum file size (bytes)") as HTMLInputElement, "500", { clear: true });
    cleanup();
    expect(patches).toEqual([{ minFileSize: 500 }]);
  });
});

describe("destination choice", () => {
  it("cancelling the folder picker for a separate folder puts the select back and saves nothing", async () => {
    const { patches } = mountLive((r) => r);
    const select = screen.getByLabelText("Where the structure is created") as HTMLSelectElement;
    fireEvent.change(select, { target: { value: "custom" } });
    await waitFor(() => expect(select.value).toBe("inPlace"));
    expect(patches).toEqual([]);
    expect(screen.getByLabelText("Organization folder name")).toBeTruthy();
  });
});
