// Small records shaped like the core's replies.
import type { OrganizationPlan, PlanItem } from "../lib/types";

export function item(index: number, over: Partial<PlanItem> = {}): PlanItem {
  return {
    id: `item-${index}`,
    index,
    sourcePath: `/home/u/in/file${index}.txt`,
    fileName: `file${index}.txt`,
    renamedFileName: null,
    destinationPath: `/home/u/in/Organized/Documents/file${index}.txt`,
    relativeDestination: `Documents/file${index}.txt`,
    size: 100,
    sizeLabel: "100 B",
    categoryId: "documents",
    categoryIcon: "FileText",
    categoryColor: "#3b82f6",
    confidence: 0.9,
    reasons: ["Extension .txt"],
    detectedType: null,
    duplicateOf: null,
    cloudProvider: null,
    isCloudPlaceholder: false,
    isSensitive: false,
    isArchived: false,
    included: true,
    warning: null,
    ...over,
  };
}

export function plan(items: PlanItem[], id = "plan-1"): OrganizationPlan {
  const included = items.filter((i) => i.included);
  const byCategory = new Map<string, number>();
  for (const i of included) byCategory.set(i.categoryId, (byCategory.get(i.categoryId) ?? 0) + 1);
  return {
    id,
    roots: ["/home/u/in"],
    outputRoot: "/home/u/in/Organized",
    items,
    summary: {
      totalItems: items.length,
      includedItems: included.length,
      totalBytes: included.length * 100,
      warnings: items.filter((i) => i.warning).length,
      duplicates: items.filter((i) => i.duplicateOf).length,
      lowConfidence: items.filter((i) => i.confidence < 0.5).length,
      analysisMs: 120,
      categories: [...byCategory].map(([id, count]) => ({ id, label: id[0].toUpperCase() + id.slice(1), icon: "File", color: "#6b7280", count, bytes: count * 100 })),
      cloudWarnings: 0,
      cacheHits: 0,
    },
  };
}

export const scan = { durationMs: 40, cacheHits: 0, issues: [] };

export const categories = [
  { id: "images", label: "Images", icon: "Image", color: "#f59e0b" },
  { id: "documents", label: "Documents", icon: "FileText", color: "#3b82f6" },
  { id: "pdf", label: "PDF", icon: "BookText", color: "#dc2626" },
  { id: "other", label: "Other", icon: "File", color: "#6b7280" },
];

export const report = {
  succeeded: 3,
  skipped: 0,
  failed: 0,
  bytesProcessed: 300,
  durationMs: 20,
  cancelled: false,
  failures: [],
  verified: 0,
  emptyDirsRemoved: 0,
};
