// The settings record the page shows, and the saves of it. A change shows at once; saves go out one at
// a time, the newest record waiting over older ones, so a later change is never overwritten by the reply
// to an earlier save. When the last save of a chain fails, the record the core last accepted comes back.
// Each save tells the core what it changed: the keys the user touched here, on the record the core last
// accepted. Another window's save that this page has not shown yet is therefore kept, never undone by a
// whole record that still holds the older values.
import { useCallback, useMemo, useRef, useState } from "preact/hooks";
import { api as realApi, type Api } from "../lib/api";
import { applyTheme as realApplyTheme, normalizeTheme, type ThemeId } from "../lib/theme";
import type { AppSettings } from "../lib/types";
import type { ToastApi } from "../components/Toasts";

export interface SettingsStoreDeps {
  api?: Api;
  toasts: ToastApi;
  applyTheme?: (theme: ThemeId) => void;
  /** Runs after the core accepted the newest record (the plan on show is rebuilt then). */
  onSaved?: () => void;
}

export interface SettingsStore {
  settings: AppSettings | null;
  /** Takes a record read from the core as both shown and accepted. */
  load: (record: AppSettings) => void;
  patchSettings: (patch: Partial<AppSettings>) => void;
  /** Lays keys that the core changed on its own (the vault password hash) over every held record. */
  adopt: (patch: Partial<AppSettings>) => void;
  reset: () => Promise<void>;
  /**
   * Takes a record another window saved (the core has it in force already): each key it changed becomes
   * the accepted value, and the shown and waiting records take it too unless the user changed that key here.
   */
  follow: (record: AppSettings) => void;
}

const sameValue = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

export function useSettingsStore(deps: SettingsStoreDeps): SettingsStore {
  const api = deps.api ?? realApi;
  const applyTheme = deps.applyTheme ?? realApplyTheme;
  const { notify, notifyError } = deps.toasts;
  const onSavedRef = useRef(deps.onSaved);
  onSavedRef.current = deps.onSaved;

  const [settings, setSettings] = useState<AppSettings | null>(null);
  const shown = useRef<AppSettings | null>(null);
  const accepted = useRef<AppSettings | null>(null);
  const pending = useRef<AppSettings | null>(null);
  const inFlight = useRef(false);
  const themeTouched = useRef(false);
  // The keys the user changed that no save has carried yet.
  const touched = useRef(new Set<string>());
  // A reset or a fresh load makes replies of saves sent before it stale.
  const generation = useRef(0);

  const show = (record: AppSettings | null) => {
    shown.current = record;
    setSettings(record);
  };

  const load = useCallback((record: AppSettings) => {
    generation.current += 1;
    pending.current = null;
    inFlight.current = false;
    themeTouched.current = false;
    touched.current = new Set();
    accepted.current = record;
    show(record);
  }, []);

  const send = useCallback(
    async (record: AppSettings) => {
      const gen = generation.current;
      inFlight.current = true;
      const keys = touched.current;
      touched.current = new Set();
      // The record as the core last accepted it, but for the keys changed here.
      const base = { ...record } as AppSettings;
      const from = accepted.current;
      if (from) for (const key of keys) base[key] = from[key];
      let saved: AppSettings | null = null;
      let failure: unknown = null;
      try {
        saved = await api.saveSettings(record, base);
      } catch (err) {
        failure = err;
      }
      if (gen !== generation.current) return;
      if (saved) accepted.current = saved;
      const next = pending.current;
      if (next) {
        // A newer record waits: it is the user's latest intent, so it goes out whatever became of this one,
        // with the changes of this one when they were refused.
        if (!saved) for (const key of keys) touched.current.add(key);
        pending.current = null;
        void send(next);
        return;
      }
      inFlight.current = false;
      const touchedTheme = themeTouched.current;
      themeTouched.current = false;
      if (saved) {
        show(saved);
        onSavedRef.current?.();
      } else {
        show(accepted.current);
        if (touchedTheme && accepted.current) applyTheme(normalizeTheme(accepted.current.theme));
        notifyError("Failed to save setting", failure);
      }
    },
    [api, applyTheme, notifyError],
  );

  const patchSettings = useCallback(
    (patch: Partial<AppSettings>) => {
      if (!shown.current) return;
      const next = { ...shown.current, ...patch } as AppSettings;
      for (const key of Object.keys(patch)) touched.current.add(key);
      show(next);
      if (typeof patch.theme === "string" && patch.theme.length > 0) {
        themeTouched.current = true;
        applyTheme(normalizeTheme(patch.theme));
      }
      if (inFlight.current) pending.current = next;
      else void send(next);
    },
    [applyTheme, send],
  );

  const adopt = useCallback((patch: Partial<AppSettings>) => {
    if (accepted.current) accepted.current = { ...accepted.current, ...patch } as AppSettings;
    if (pending.current) pending.current = { ...pending.current, ...patch } as AppSettings;
    if (shown.current) show({ ...shown.current, ...patch } as AppSettings);
  }, []);

  const follow = useCallback(
    (record: AppSettings) => {
      const base = accepted.current;
      if (!base) return;
      const changed = Object.keys(record).filter((key) => !sameValue(record[key], base[key]));
      if (changed.length === 0) return;
      const lay = (held: AppSettings | null): AppSettings | null => {
        if (!held) return held;
        const next = { ...held } as AppSettings;
        for (const key of changed) if (sameValue(held[key], base[key])) next[key] = record[key];
        return next;
      };
      pending.current = lay(pending.current);
      const shownNext = lay(shown.current);
      accepted.current = { ...base, ...Object.fromEntries(changed.map((key) => [key, record[key]])) } as AppSettings;
      show(shownNext);
      if (changed.includes("theme") && shownNext) applyTheme(normalizeTheme(shownNext.theme));
    },
    [applyTheme],
  );

  const reset = useCallback(async () => {
    try {
      const record = await api.resetSettings();
      load(record);
      applyTheme(normalizeTheme(record.theme));
      notify("success", "Settings restored to defaults");
      onSavedRef.current?.();
    } catch (err) {
      notifyError("Failed to reset", err);
    }
  }, [api, applyTheme, load, notify, notifyError]);

  return useMemo(
    () => ({ settings, load, patchSettings, adopt, reset, follow }),
    [settings, load, patchSettings, adopt, reset, follow],
  );
}
