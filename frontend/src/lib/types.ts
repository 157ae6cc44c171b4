// Shapes of the core's records as the page reads them (only the fields the page uses are typed strictly).

export type AppSettings = Record<string, unknown> & {
  theme?: string;
  watchEnabled?: boolean;
  watchFolder?: string | null;
  watchAutoExecute?: boolean;
  watchAutoAnalyze?: boolean;
};

export interface CategoryDef {
  id: string;
  label: string;
  icon: string;
  color: string;
  folder?: string;
}

export interface AppInfo {
  version: string;
  configDir: string;
  dataDir: string;
  sessionsDir: string;
  logDir: string;
  busy: boolean;
  launchFolder: string | null;
  watchFolder: string | null;
  shellInstalled: boolean;
}

export interface ScanReport {
  durationMs: number;
  cacheHits: number;
  issues: unknown[];
  [key: string]: unknown;
}

export interface CategorySummary {
  id: string;
  label: string;
  icon: string;
  color: string;
  count: number;
  bytes: number;
}

export interface PlanSummary {
  totalItems: number;
  includedItems: number;
  totalBytes: number;
  warnings: number;
  duplicates: number;
  lowConfidence: number;
  analysisMs: number;
  categories: CategorySummary[];
  cloudWarnings: number;
  cacheHits: number;
}

export interface PlanItem {
  id: string;
  index: number;
  sourcePath: string;
  fileName: string;
  renamedFileName: string | null;
  destinationPath: string;
  relativeDestination: string;
  size: number;
  sizeLabel: string;
  categoryId: string;
  categoryIcon: string;
  categoryColor: string;
  confidence: number;
  reasons: string[];
  detectedType: string | null;
  duplicateOf: string | null;
  cloudProvider: string | null;
  isCloudPlaceholder: boolean;
  isSensitive: boolean;
  isArchived: boolean;
  included: boolean;
  warning: string | null;
}

export interface OrganizationPlan {
  id: string;
  roots: string[];
  outputRoot: string;
  /** What the run of this plan does with each file ("move" or "copy"), as built from the settings. */
  operation?: string;
  /** What the run does where a destination name is taken ("rename", "skip" or "overwrite"), as built. */
  conflictPolicy?: string;
  items: PlanItem[];
  summary: PlanSummary;
}

export interface AnalysisResult {
  scan: ScanReport;
  plan: OrganizationPlan;
}

export interface QuickOrganizeOutcome extends AnalysisResult {
  executed: boolean;
  execution: ExecutionReport | null;
}

export interface OperationFailure {
  sourcePath: string;
  message: string;
}

export interface ExecutionReport {
  /** The run's session in History (a run that did nothing records none). */
  sessionId?: string;
  succeeded: number;
  skipped: number;
  failed: number;
  bytesProcessed: number;
  durationMs: number;
  cancelled: boolean;
  failures: OperationFailure[];
  verified: number;
  emptyDirsRemoved: number;
  /** Set when the run stopped early because its undo record could not be written. */
  journalError?: string;
  /** False when no session was written for the run (it moved nothing, or its record could not be saved). */
  recorded?: boolean;
  [key: string]: unknown;
}

export interface UndoReport {
  restored: number;
  failed: number;
  /** Newest entry first; sourcePath names the entry's file where it was organized to. */
  failures?: OperationFailure[];
  [key: string]: unknown;
}

export interface ProgressEvent {
  phase: string;
  processed: number;
  total: number | null;
  current: string;
  failed: number;
}

export interface DuplicateMember {
  index: number;
  path: string;
  fileName: string;
  size: number;
  isKeeper: boolean;
}

export interface DuplicateGroup {
  keeperPath: string;
  members: DuplicateMember[];
}

export interface PlanTreeNode {
  name: string;
  path: string;
  count: number;
  bytes: number;
  children: PlanTreeNode[];
}

export interface SessionMeta {
  id: string;
  createdAt: string;
  operation: string;
  fileCount: number;
  totalBytes: number;
  outputRoot: string;
  reverted: boolean;
  [key: string]: unknown;
}

export interface HistoryHit {
  sessionId: string;
  sessionCreatedAt: string;
  sourcePath: string;
  destinationPath: string;
  reverted: boolean;
  fileName: string;
}

export interface LogEntry {
  id: number;
  timestamp: string;
  level: string;
  target: string;
  message: string;
  fields: string | null;
}

export interface DeorganizeLogLine {
  timestamp: string;
  level: string;
  message: string;
}

export interface MovedItem {
  fileName: string;
  sourcePath: string;
  destinationPath: string;
  sizeLabel: string;
  renamed: boolean;
}

export interface DeorganizeSummary {
  sessionId: string;
  rootFolder: string;
  totalFilesFound: number;
  filesMoved: number;
  filesFailed: number;
  totalBytes: number;
  emptyDirsRemoved: number;
  renamedCollisions: number;
  durationMs: number;
  cancelled: boolean;
  failures: OperationFailure[];
  movedItems: MovedItem[];
  logs?: DeorganizeLogLine[] | null;
  /** Set when the moves stopped early because the undo record could not be written. */
  journalError?: string;
}

export interface SettingsPreset {
  id: string;
  name: string;
  description: string;
  settings: AppSettings;
  createdAt: string;
}

export interface CustomRule {
  id: string;
  name: string;
  enabled: boolean;
  matchKind: string;
  pattern: string;
  categoryId: string;
  subcategory: string | null;
  sensitive: boolean;
  priority: number;
}
