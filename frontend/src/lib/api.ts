// The command client: one wrapper per core command, each sending its arguments under the JSON keys the
// command reads, and one error type for every failure.
import { postToShell } from "./bridge";
import type {
  AnalysisResult,
  AppInfo,
  AppSettings,
  CategoryDef,
  CustomRule,
  DeorganizeSummary,
  DuplicateGroup,
  ExecutionReport,
  HistoryHit,
  LogEntry,
  OrganizationPlan,
  PlanTreeNode,
  QuickOrganizeOutcome,
  SessionMeta,
  SettingsPreset,
  UndoReport,
} from "./types";

export class QuorvaneError extends Error {
  readonly code: string;
  readonly details: string | null;
  readonly hint: string | null;

  constructor(code: string, message: string, details: string | null = null, hint: string | null = null) {
    super(message);
    this.name = "QuorvaneError";
    this.code = code;
    this.details = details;
    this.hint = hint;
  }
}

export const UNEXPECTED_IPC_MESSAGE = "Unexpected error communicating with the core";

function isCoreError(value: unknown): value is { code: unknown; message: string; details?: unknown; hint?: unknown } {
  return (
    typeof value === "object" &&
    value !== null &&
    "code" in value &&
    "message" in value &&
    typeof (value as { message: unknown }).message === "string"
  );
}

const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);

/** Turns whatever a failed call rejected with into the page's one error type. */
export function toQuorvaneError(rejection: unknown): QuorvaneError {
  if (rejection instanceof QuorvaneError) return rejection;
  if (isCoreError(rejection)) {
    return new QuorvaneError(String(rejection.code), rejection.message, textOrNull(rejection.details), textOrNull(rejection.hint));
  }
  if (typeof rejection === "string") return new QuorvaneError("IPC_ERROR", rejection);
  const details = rejection instanceof Error ? rejection.message : null;
  return new QuorvaneError("IPC_ERROR", UNEXPECTED_IPC_MESSAGE, details);
}

/** Leaves a performance mark "reply:<command>" at the newest reply of each command (for timing the page). */
function markReply(name: string): void {
  if (typeof performance === "undefined" || typeof performance.mark !== "function") return;
  const mark = `reply:${name}`;
  performance.clearMarks(mark);
  performance.mark(mark);
}

/** Runs one command through the window shell; resolves with its reply, rejects with a QuorvaneError. */
export async function callCommand<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  let envelope;
  try {
    envelope = await postToShell(name, args);
  } catch (err) {
    throw toQuorvaneError(err);
  }
  markReply(name);
  if (envelope.ok) return envelope.value as T;
  throw toQuorvaneError(envelope.error);
}

export const api = {
  getSettings: () => callCommand<AppSettings>("get_settings"),
  /** `base`: the record the change was made on, so that the core lays only the change over what is stored. */
  saveSettings: (settings: AppSettings, base?: AppSettings) =>
    callCommand<AppSettings>("save_settings", base ? { settings, base } : { settings }),
  resetSettings: () => callCommand<AppSettings>("reset_settings"),
  getCategories: () => callCommand<CategoryDef[]>("get_categories"),
  getAppInfo: () => callCommand<AppInfo>("get_app_info"),
  analyzeFolders: (roots: string[]) => callCommand<AnalysisResult>("analyze_folders", { roots }),
  rebuildPlan: () => callCommand<OrganizationPlan>("rebuild_plan"),
  setItemCategory: (index: number, categoryId: string) =>
    callCommand<OrganizationPlan>("set_item_category", { index, categoryId }),
  setItemsIncluded: (indices: number[], included: boolean) =>
    callCommand<OrganizationPlan>("set_items_included", { indices, included }),
  resetPlanOverrides: () => callCommand<OrganizationPlan>("reset_plan_overrides"),
  bulkSetCategory: (indices: number[], categoryId: string) =>
    callCommand<OrganizationPlan>("bulk_set_category", { indices, categoryId }),
  applySimilarCategories: (sourceIndex: number, categoryId: string) =>
    callCommand<OrganizationPlan>("apply_similar_categories", { sourceIndex, categoryId }),
  /**
   * Runs the plan the page shows, named by its id, while `roots` are the folders the list offers: the core
   * refuses any other plan, and one made from a folder no longer offered (NO_ACTIVE_PLAN).
   */
  applyPlan: (planId: string, roots: string[]) => callCommand<ExecutionReport>("apply_plan", { planId, roots }),
  cancelOperation: () => callCommand<unknown>("cancel_operation"),
  listSessions: () => callCommand<SessionMeta[]>("list_sessions"),
  undoSession: (sessionId: string) => callCommand<UndoReport>("undo_session", { sessionId }),
  deleteSession: (sessionId: string) => callCommand<null>("delete_session", { sessionId }),
  getLogs: (minLevel: string, limit: number, afterId: number) =>
    callCommand<LogEntry[]>("get_logs", { minLevel, limit, afterId }),
  clearLogs: () => callCommand<unknown>("clear_logs"),
  revealPath: (path: string) => callCommand<unknown>("reveal_path", { path }),
  listPresets: () => callCommand<SettingsPreset[]>("list_presets"),
  savePreset: (name: string, description: string) => callCommand<SettingsPreset>("save_preset", { name, description }),
  deletePreset: (id: string) => callCommand<null>("delete_preset", { id }),
  applyPreset: (id: string) => callCommand<AppSettings>("apply_preset", { id }),
  listCustomRules: () => callCommand<CustomRule[]>("list_custom_rules"),
  upsertCustomRule: (rule: CustomRule) => callCommand<CustomRule>("upsert_custom_rule", { rule }),
  deleteCustomRule: (id: string) => callCommand<null>("delete_custom_rule", { id }),
  getPlanTree: () => callCommand<PlanTreeNode | PlanTreeNode[]>("get_plan_tree"),
  getThumbnail: (path: string) => callCommand<string | null>("get_thumbnail", { path }),
  getDuplicateGroups: () => callCommand<DuplicateGroup[]>("get_duplicate_groups"),
  searchFileHistory: (query: string, limit: number) => callCommand<HistoryHit[]>("search_file_history", { query, limit }),
  previewEmptyDirs: () => callCommand<string[]>("preview_empty_dirs"),
  quickOrganizeFolders: ((roots: string[], autoExecute: boolean, quiet?: boolean) =>
    callCommand<QuickOrganizeOutcome | null>(
      "quick_organize_folders",
      quiet ? { roots, autoExecute, quiet: true } : { roots, autoExecute },
    )) as {
    (roots: string[], autoExecute: boolean): Promise<QuickOrganizeOutcome>;
    /** The watch's look after a run: null when the folders hold no files to organize (no failure, no log line). */
    (roots: string[], autoExecute: boolean, quiet: true): Promise<QuickOrganizeOutcome | null>;
  },
  setSensitivePassword: (password: string) => callCommand<unknown>("set_sensitive_password", { password }),
  unlockSensitiveVault: (password: string) => callCommand<boolean>("unlock_sensitive_vault", { password }),
  startWatchFolder: (folder: string) => callCommand<unknown>("start_watch_folder", { folder }),
  stopWatchFolder: () => callCommand<unknown>("stop_watch_folder"),
  installShellIntegration: () => callCommand<unknown>("install_shell_integration"),
  uninstallShellIntegration: () => callCommand<unknown>("uninstall_shell_integration"),
  clearScanCache: () => callCommand<unknown>("clear_scan_cache"),
  deorganizeFolder: (folder: string) => callCommand<DeorganizeSummary>("deorganize_folder", { folder }),
  deorganizeFolders: (folders: string[]) => callCommand<DeorganizeSummary>("deorganize_folders", { folders }),
};

export type Api = typeof api;

/** The window shell's folder picker: null when the user cancels, else the chosen paths. */
export async function pickFolders(title: string, multiple: boolean): Promise<string[] | null> {
  const reply = await callCommand<string | string[] | null>("plugin:dialog|open", {
    options: { directory: true, multiple, title },
  });
  if (reply === null || reply === undefined) return null;
  const paths = Array.isArray(reply) ? reply : [reply];
  return paths.filter((p): p is string => typeof p === "string");
}
