// A stand-in for the window shell, for looking at the page without the application: answers every
// command with sample data. Loaded only by the preview tool, never part of the build.
(function () {
  const cats = [
    ["images", "Images", "Image", "#f59e0b"], ["videos", "Videos", "Video", "#ef4444"], ["audio", "Audio", "Music", "#a855f7"],
    ["documents", "Documents", "FileText", "#3b82f6"], ["pdf", "PDF", "BookText", "#dc2626"], ["spreadsheets", "Spreadsheets", "Table", "#16a34a"],
    ["code", "Code", "Code", "#06b6d4"], ["archives", "Archives", "Archive", "#eab308"], ["other", "Other", "File", "#6b7280"],
  ].map(([id, label, icon, color]) => ({ id, label, icon, color, folder: label }));
  const settings = {
    theme: new URLSearchParams(location.search).get("theme") || "light", outputMode: "inPlace", organizedRootName: "Organized",
    minFilesPerFolder: 3, maxDepth: 16, minFileSize: 0, contentSampleBytes: 16384, readContent: true, includeHidden: false,
    followSymlinks: false, preserveProjectFolders: true, detectDuplicates: true, skipExtensions: ["tmp", "part"], excludedDirs: ["node_modules"],
    skipFilenamePatterns: [], excludedDirPatterns: [], duplicateHashMode: "partial", duplicatePolicy: "keepFirst", renameTemplate: "{original}",
    archiveFolderName: "Archive", archiveOlderThanDays: 365, renameEnabled: false, archiveEnabled: false, learnFromCorrections: true,
    useExifDates: true, useMediaMetadata: true, warnCloudFiles: true, verifyAfterExecute: true, verifyFullHash: false, cleanupEmptyDirs: true,
    useScanCache: true, sensitiveEnabled: true, encryptSensitiveFiles: false, sensitiveVaultDir: null, watchFolder: "/home/ada/Downloads",
    trayQuickFolder: null, watchMinConfidence: 0.75, watchEnabled: false, watchAutoAnalyze: true, watchAutoExecute: false, minimizeToTray: false,
    shellIntegrationEnabled: false, useSubcategories: true, dateGrouping: "year", conflictPolicy: "rename", operation: "move", activePresetId: null,
  };
  const query = new URLSearchParams(location.search);
  const itemCount = Number(query.get("items") || 75);
  const sessionCount = Number(query.get("sessions") || 6);
  const logBatch = Number(query.get("logs") || 40);
  window.__perf = {};
  const names = ["holiday.jpg", "Invoice 2024-03.pdf", "notes.txt", "<img src=x onerror=alert(1)>.txt", "budget.xlsx", "song.mp3", "main.cpp", "backup.zip"];
  const items = Array.from({ length: itemCount }, (_, i) => {
    const name = names[i % names.length].replace(/(\.\w+)$/, i >= names.length ? ` (${i})$1` : "$1");
    const c = cats[[0, 4, 3, 3, 5, 2, 6, 7][i % 8]];
    return {
      id: `item-${i}`, index: i, sourcePath: `/home/ada/Downloads/${name}`, fileName: name, renamedFileName: null,
      destinationPath: `/home/ada/Downloads/Organized/${c.label}/2024/${name}`, relativeDestination: `${c.label}/2024/${name}`,
      size: 1000 * (i + 1), sizeLabel: `${(i + 1).toFixed(1)} KB`, categoryId: c.id, categoryIcon: c.icon, categoryColor: c.color,
      confidence: [0.95, 0.8, 0.62, 0.41][i % 4], reasons: ["Extension matches"], detectedType: null,
      duplicateOf: i % 11 === 5 ? "/home/ada/Downloads/holiday.jpg" : null, cloudProvider: null, isCloudPlaceholder: false,
      isSensitive: i % 13 === 0, isArchived: i % 17 === 3, included: i % 9 !== 4, warning: i % 10 === 7 ? "Name conflict: renamed" : null,
    };
  });
  const plan = {
    id: "plan-1", roots: ["/home/ada/Downloads"], outputRoot: "/home/ada/Downloads/Organized", items,
    summary: { totalItems: itemCount, includedItems: items.filter((i) => i.included).length, totalBytes: 2850000, warnings: 7, duplicates: 7, lowConfidence: 19, analysisMs: 412,
      categories: cats.slice(0, 8).map((c, i) => ({ ...c, count: 12 - i, bytes: 100000 * (12 - i) })), cloudWarnings: 0, cacheHits: 12 },
  };
  const sessions = Array.from({ length: sessionCount }, (_, i) => ({ id: `s${i}`, createdAt: `2024-03-${10 + (i % 18)}T14:0${i % 10}:00+01:00`, operation: i % 3 ? "move" : "copy",
    fileCount: 1204 * (i + 1), totalBytes: 3.4 * 1024 ** 3, outputRoot: i === 1 ? "/home/ada/A/Organized · /home/ada/B/Organized" : "/home/ada/Downloads/Organized", reverted: i === 2 }));
  let logId = 0;
  const replies = {
    get_settings: () => settings, save_settings: (a) => a.settings, reset_settings: () => settings, get_categories: () => cats,
    get_app_info: () => ({ version: "1.0.0", configDir: "/home/ada/.config/ordanex", dataDir: "/home/ada/.local/share/ordanex",
      sessionsDir: "/home/ada/.local/share/ordanex/sessions", logDir: "/home/ada/.local/share/ordanex/logs", busy: false,
      launchFolder: "/home/ada/Downloads", watchFolder: null, shellInstalled: false }),
    analyze_folders: () => {
      window.__perf.replyAt = performance.now();
      return { scan: { durationMs: 380, cacheHits: 12, issues: [] }, plan };
    }, rebuild_plan: () => plan,
    list_sessions: () => sessions, get_logs: (a) => Array.from({ length: a.afterId ? 1 : logBatch }, () => {
      logId += 1; const level = ["INFO", "DEBUG", "WARN", "ERROR", "INFO"][logId % 5];
      return { id: logId, timestamp: "14:03:27.512", level, target: "ordanex::commands", message: `message number ${logId}`, fields: logId % 3 ? null : 'path="/home/ada/x"' };
    }),
    get_thumbnail: () => null, get_duplicate_groups: () => [{ keeperPath: "/home/ada/Downloads/holiday.jpg", members: [
      { index: 0, path: "/home/ada/Downloads/holiday.jpg", fileName: "holiday.jpg", size: 2400000, isKeeper: true },
      { index: 5, path: "/home/ada/Downloads/holiday (5).jpg", fileName: "holiday (5).jpg", size: 2400000, isKeeper: false }] }],
    get_plan_tree: () => ({ name: "", path: "", count: 0, bytes: 0, children: [{ name: "Organized", path: "Organized", count: 67, bytes: 2850000,
      children: [{ name: "Images", path: "Organized/Images", count: 10, bytes: 900000, children: [{ name: "2024", path: "x", count: 10, bytes: 900000, children: [] }] },
        { name: "Documents", path: "Organized/Documents", count: 20, bytes: 300000, children: [] }] }] }),
    list_presets: () => [{ id: "p1", name: "Photos", description: "Images by year", settings, createdAt: "" }, { id: "p2", name: "Work", description: "", settings, createdAt: "" }],
    list_custom_rules: () => [{ id: "r1", name: "Invoices", enabled: true, matchKind: "filenameContains", pattern: "invoice", categoryId: "pdf", subcategory: null, sensitive: false, priority: 1 },
      { id: "r2", name: "Scans", enabled: false, matchKind: "pathContains", pattern: "scan", categoryId: "images", subcategory: "Scans", sensitive: true, priority: 0 }],
    search_file_history: () => [],
    "plugin:event|listen": () => 1, "plugin:event|unlisten": () => null, "plugin:window|set_theme": () => null,
  };
  window.webkit = { messageHandlers: { ordanex: { postMessage: (m) => {
    const f = replies[m.cmd];
    return Promise.resolve(JSON.stringify(f ? { ok: true, value: f(m.args) } : { ok: true, value: null }));
  } } } };
})();
