import { useEffect, useMemo, useState } from "preact/hooks";
import { memo } from "preact/compat";
import { ChevronLeft, ChevronRight, Cloud, Copy, Eye, Filter, Search, Shield, Sparkles, TriangleAlert } from "lucide-preact";
import { api } from "../lib/api";
import { useProgressiveCount } from "../hooks/useProgressiveCount";
import type { CategoryDef, OrganizationPlan, PlanItem } from "../lib/types";
import { CategoryIcon } from "../components/CategoryIcon";
import { Spinner } from "../components/widgets";

export const PAGE_SIZE = 60;

/** Rows a new table draws at once, and then one more slice per frame: a page of 60 rows, each with its
 *  list of categories, would hold the window (going back from the tree, a plan just analyzed). */
export const ROW_SLICE = 12;

/** The actions column: the warning mark and two icon buttons beside it, inside the cell's padding. */
const ACTIONS_WIDTH = 12 + 14 + 2 + 30 + 2 + 30 + 12;

export const PLAN_VIEWS: ReadonlyArray<{ value: string; label: string; keep: (item: PlanItem) => boolean }> = [
  { value: "all", label: "All files", keep: () => true },
  { value: "warnings", label: "Warnings only", keep: (i) => !!i.warning },
  { value: "lowConfidence", label: "Low confidence", keep: (i) => i.confidence < 0.5 },
  { value: "duplicates", label: "Duplicates", keep: (i) => !!i.duplicateOf },
  { value: "cloud", label: "Cloud placeholders", keep: (i) => !!i.isCloudPlaceholder },
  { value: "sensitive", label: "Sensitive", keep: (i) => !!i.isSensitive },
  { value: "archived", label: "Archived", keep: (i) => !!i.isArchived },
  { value: "excluded", label: "Excluded", keep: (i) => !i.included },
];

export function confidenceColor(confidence: number): string {
  if (confidence >= 0.75) return "var(--success)";
  if (confidence >= 0.5) return "var(--warning)";
  return "var(--danger)";
}

/** The items that pass the search, the category filter and the view, in plan order. */
export function filterItems(items: PlanItem[], search: string, category: string, view: string): PlanItem[] {
  const needle = search.trim().toLowerCase();
  const test = PLAN_VIEWS.find((v) => v.value === view)?.keep ?? (() => true);
  return items.filter(
    (item) =>
      (category === "all" || item.categoryId === category) &&
      test(item) &&
      (needle === "" ||
        item.fileName.toLowerCase().includes(needle) ||
        item.relativeDestination.toLowerCase().includes(needle) ||
        item.sourcePath.toLowerCase().includes(needle)),
  );
}

export function pageCountOf(filtered: number): number {
  return Math.max(1, Math.ceil(filtered / PAGE_SIZE));
}

/** The "first–last of total" label of the pagination row. */
export function rangeLabel(page: number, filtered: number): string {
  if (filtered === 0) return "No entries";
  const first = page * PAGE_SIZE + 1;
  const last = Math.min((page + 1) * PAGE_SIZE, filtered);
  return `${first}–${last} of ${filtered}`;
}

export function confidenceTooltip(item: PlanItem): string {
  const lines = [...(item.reasons ?? [])];
  if (item.detectedType) lines.push(`Type from signature: ${item.detectedType}`);
  if (item.duplicateOf) lines.push(`Duplicate of: ${item.duplicateOf}`);
  if (item.cloudProvider) lines.push(`Cloud: ${item.cloudProvider}`);
  if (item.renamedFileName) lines.push(`Renamed to: ${item.renamedFileName}`);
  return lines.join("\n");
}

export interface PlanTableProps {
  plan: OrganizationPlan;
  categories: CategoryDef[];
  disabled: boolean;
  onChangeCategory: (index: number, categoryId: string) => void;
  /** A promise, when given, holds the button in its working state until it settles. */
  onBulkSetCategory: (indices: number[], categoryId: string) => void | Promise<unknown>;
  onApplySimilar: (index: number, categoryId: string) => void;
  onToggleIncluded: (indices: number[], included: boolean) => void;
  onReveal: (path: string) => void;
  getThumbnail?: (path: string) => Promise<string | null>;
}

// Memoized: while a run reports its progress many times a second, the table is not drawn again.
export const PlanTable = memo(function PlanTable(props: PlanTableProps) {
  const { plan, categories, disabled } = props;
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState("all");
  const [view, setView] = useState("all");
  const [page, setPage] = useState(0);
  const [bulkCategory, setBulkCategory] = useState("documents");
  // A bulk change over thousands of files can take a while: the button says it is at work until the
  // new plan (or the failure) is there.
  const [applying, setApplying] = useState(false);
  const applyToFiltered = (indices: number[]) => {
    const pending = props.onBulkSetCategory(indices, bulkCategory);
    if (!(pending instanceof Promise)) return;
    setApplying(true);
    pending.catch(() => undefined).finally(() => setApplying(false));
  };

  // A filter by a category that no file of the plan has any longer (all of them given another) falls
  // back to all categories: the select could not show it, and the table would show nothing.
  const categoryGone = useMemo(() => category !== "all" && !plan.items.some((i) => i.categoryId === category), [plan.items, category]);
  const shownCategory = categoryGone ? "all" : category;
  useEffect(() => {
    if (categoryGone) {
      setCategory("all");
      setPage(0);
    }
  }, [categoryGone]);

  // The select offers the categories that have included files. A filter in force whose files are all
  // excluded (the user deselected them) stays on show with its count of 0, so the select names what the
  // table filters by; once the user picks another filter it is not offered.
  const filterOptions = useMemo(() => {
    const options = plan.summary.categories.map((c) => ({ id: c.id, label: `${c.label} (${c.count})` }));
    if (shownCategory !== "all" && !options.some((o) => o.id === shownCategory)) {
      const label = categories.find((c) => c.id === shownCategory)?.label ?? shownCategory;
      options.push({ id: shownCategory, label: `${label} (0)` });
    }
    return options;
  }, [plan.summary.categories, categories, shownCategory]);

  const filtered = useMemo(() => filterItems(plan.items, search, shownCategory, view), [plan.items, search, shownCategory, view]);
  const pageCount = pageCountOf(filtered.length);
  const currentPage = page >= pageCount ? 0 : page;
  useEffect(() => {
    if (page >= pageCount) setPage(0);
  }, [page, pageCount]);

  const rows = filtered.slice(currentPage * PAGE_SIZE, currentPage * PAGE_SIZE + PAGE_SIZE);
  const pageIndices = rows.map((i) => i.index);
  const allIndices = filtered.map((i) => i.index);
  const lowIndices = filtered.filter((i) => i.confidence < 0.5).map((i) => i.index);
  const duplicateIndices = filtered.filter((i) => !!i.duplicateOf).map((i) => i.index);
  const pageAllIncluded = rows.length > 0 && rows.every((i) => i.included);
  const drawnRows = useProgressiveCount(rows.length, ROW_SLICE, ROW_SLICE);

  return (
    <div class="plan-table-wrap">
      <div class="toolbar">
        <div class="input-with-icon">
          <Search size={15} />
          <input
            class="input"
            type="text"
            placeholder="Search by name or destination…"
            value={search}
            onInput={(e) => {
              setSearch((e.currentTarget as HTMLInputElement).value);
              setPage(0);
            }}
          />
        </div>
        <select
          class="select"
          aria-label="Category filter"
          value={shownCategory}
          onChange={(e) => {
            setCategory((e.currentTarget as HTMLSelectElement).value);
            setPage(0);
          }}
        >
          <option value="all">All categories</option>
          {filterOptions.map((o) => (
            <option key={o.id} value={o.id}>
              {o.label}
            </option>
          ))}
        </select>
        <select
          class="select"
          aria-label="View"
          value={view}
          onChange={(e) => {
            setView((e.currentTarget as HTMLSelectElement).value);
            setPage(0);
          }}
        >
          {PLAN_VIEWS.map((v) => (
            <option key={v.value} value={v.value}>
              {v.label}
            </option>
          ))}
        </select>
        <button
          type="button"
          class="btn btn-sm"
          title="Toggle selection for files visible on this page"
          disabled={disabled || rows.length === 0}
          onClick={() => props.onToggleIncluded(pageIndices, !pageAllIncluded)}
        >
          <Filter size={14} />
          {pageAllIncluded ? "Deselect page" : "Select page"}
        </button>
      </div>
      <div class="bulk-bar">
        <select
          class="select"
          aria-label="Bulk category"
          value={bulkCategory}
          disabled={disabled}
          onChange={(e) => setBulkCategory((e.currentTarget as HTMLSelectElement).value)}
        >
          <CategoryOptions categories={categories} />
        </select>
        <button
          type="button"
          class="btn btn-sm"
          aria-busy={applying ? "true" : undefined}
          disabled={disabled || applying || allIndices.length === 0}
          onClick={() => applyToFiltered(allIndices)}
        >
          {applying ? (
            <>
              <Spinner size={14} /> Applying…
            </>
          ) : (
            `Apply to filtered (${allIndices.length})`
          )}
        </button>
        <button type="button" class="btn btn-sm btn-ghost" disabled={disabled || lowIndices.length === 0} onClick={() => props.onToggleIncluded(lowIndices, true)}>
          Select low confidence
        </button>
        <button type="button" class="btn btn-sm btn-ghost" disabled={disabled || duplicateIndices.length === 0} onClick={() => props.onToggleIncluded(duplicateIndices, false)}>
          Exclude duplicates
        </button>
      </div>
      <div class="table-box">
        <table class="plan-table">
          <colgroup>
            <col style={{ width: "36px" }} />
            <col style={{ width: "44px" }} />
            <col />
            <col style={{ width: "168px" }} />
            <col />
            <col style={{ width: "108px" }} />
            <col style={{ width: "78px" }} />
            <col style={{ width: `${ACTIONS_WIDTH}px` }} />
          </colgroup>
          <thead>
            <tr>
              <th />
              <th />
              <th title="File">File</th>
              <th title="Category">Category</th>
              <th title="Destination">Destination</th>
              <th title="Confidence">Confidence</th>
              <th title="Size">Size</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {rows.length === 0 ? (
              <tr>
                <td colSpan={8} class="faint">
                  <span class="row">
                    <Search size={14} /> No files match the filters.
                  </span>
                </td>
              </tr>
            ) : (
              rows.slice(0, drawnRows).map((item) => (
                <PlanTableRow
                  key={item.id}
                  item={item}
                  categories={categories}
                  disabled={disabled}
                  onChangeCategory={props.onChangeCategory}
                  onApplySimilar={props.onApplySimilar}
                  onToggleIncluded={props.onToggleIncluded}
                  onReveal={props.onReveal}
                  getThumbnail={props.getThumbnail ?? api.getThumbnail}
                />
              ))
            )}
          </tbody>
        </table>
      </div>
      <div class="pagination">
        <span data-testid="page-range">{rangeLabel(currentPage, filtered.length)}</span>
        <span class="spacer" />
        <button type="button" class="btn btn-sm btn-ghost" disabled={currentPage === 0} onClick={() => setPage(Math.max(0, currentPage - 1))}>
          <ChevronLeft size={14} /> Previous
        </button>
        <span class="faint" data-testid="page-number">{`${currentPage + 1} / ${pageCount}`}</span>
        <button
          type="button"
          class="btn btn-sm btn-ghost"
          disabled={currentPage >= pageCount - 1}
          onClick={() => setPage(Math.min(pageCount - 1, currentPage + 1))}
        >
          Next <ChevronRight size={14} />
        </button>
      </div>
    </div>
  );
});

interface RowProps {
  item: PlanItem;
  categories: CategoryDef[];
  disabled: boolean;
  onChangeCategory: (index: number, categoryId: string) => void;
  onApplySimilar: (index: number, categoryId: string) => void;
  onToggleIncluded: (indices: number[], included: boolean) => void;
  onReveal: (path: string) => void;
  getThumbnail: (path: string) => Promise<string | null>;
}

// The marks every row shows, made once: a row drawn again (a run starts and its controls are
// disabled) passes them on without drawing them again, and its list of categories likewise.
const COPY_MARK = <Copy size={13} />;
const CLOUD_MARK = <Cloud size={13} />;
const SHIELD_MARK = <Shield size={13} />;
const WARNING_MARK = <TriangleAlert size={14} />;
const SPARKLES_MARK = <Sparkles size={14} />;
const EYE_MARK = <Eye size={14} />;

const CategoryOptions = memo(function CategoryOptions({ categories }: { categories: CategoryDef[] }) {
  return (
    <>
      {categories.map((c) => (
        <option key={c.id} value={c.id}>
          {c.label}
        </option>
      ))}
    </>
  );
});

export const PlanTableRow = memo(function PlanTableRow({ item, categories, disabled, ...actions }: RowProps) {
  const shownName = item.renamedFileName || item.fileName;
  const percent = Math.round(item.confidence * 100);
  return (
    <tr class={item.included ? "" : "excluded"} data-index={item.index}>
      <td>
        <input
          type="checkbox"
          checked={item.included}
          disabled={disabled}
          aria-label={`Include ${item.fileName}`}
          onChange={(e) => actions.onToggleIncluded([item.index], (e.currentTarget as HTMLInputElement).checked)}
        />
      </td>
      <td>
        <PlanThumbnail sourcePath={item.sourcePath} icon={item.categoryIcon} color={item.categoryColor} getThumbnail={actions.getThumbnail} />
      </td>
      <td>
        <div class="file-cell">
          <div class="file-text">
            <div class="file-name" title={shownName}>
              {shownName}
            </div>
            <div class="file-source cut-start" title={item.sourcePath}>
              {item.sourcePath}
            </div>
          </div>
          <span class="file-badges">
            {item.duplicateOf ? (
              <span title="Duplicate">
                {COPY_MARK}
              </span>
            ) : null}
            {item.isCloudPlaceholder ? (
              <span title={item.cloudProvider || "Cloud file"} class="warning-text">
                {CLOUD_MARK}
              </span>
            ) : null}
            {item.isSensitive ? (
              <span title="Sensitive" class="warning-text">
                {SHIELD_MARK}
              </span>
            ) : null}
          </span>
        </div>
      </td>
      <td>
        <select
          class="select"
          aria-label={`Category of ${item.fileName}`}
          value={item.categoryId}
          disabled={disabled}
          onChange={(e) => actions.onChangeCategory(item.index, (e.currentTarget as HTMLSelectElement).value)}
        >
          <CategoryOptions categories={categories} />
        </select>
      </td>
      <td>
        <div class="dest-cell">
          <span class="dest-text" title={item.destinationPath}>
            {item.relativeDestination}
          </span>
          {item.isArchived ? <span class="badge badge-muted">Archive</span> : null}
        </div>
      </td>
      <td>
        <div class="confidence" title={confidenceTooltip(item)}>
          <div class="confidence-track">
            <div class="confidence-fill" style={{ width: `${percent}%`, background: confidenceColor(item.confidence) }} />
          </div>
          <span class="confidence-value">{`${percent}%`}</span>
        </div>
      </td>
      <td class="faint">
        <span class="size-text" title={item.sizeLabel}>
          {item.sizeLabel}
        </span>
      </td>
      <td>
        <div class="actions-cell">
          {item.warning ? (
            <span class="warning-text" title={item.warning}>
              {WARNING_MARK}
            </span>
          ) : null}
          <button
            type="button"
            class="btn btn-ghost btn-icon"
            title="Apply category to similar files"
            aria-label="Apply category to similar files"
            disabled={disabled}
            onClick={() => actions.onApplySimilar(item.index, item.categoryId)}
          >
            {SPARKLES_MARK}
          </button>
          <button
            type="button"
            class="btn btn-ghost btn-icon"
            title="Open file location"
            aria-label="Open file location"
            onClick={() => actions.onReveal(item.sourcePath)}
          >
            {EYE_MARK}
          </button>
        </div>
      </td>
    </tr>
  );
});

export const PlanThumbnail = memo(function PlanThumbnail({
  sourcePath,
  icon,
  color,
  getThumbnail,
}: {
  sourcePath: string;
  icon: string;
  color: string;
  getThumbnail: (path: string) => Promise<string | null>;
}) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setUrl(null);
    getThumbnail(sourcePath)
      .then((reply) => {
        if (live && typeof reply === "string" && reply.startsWith("data:image/")) setUrl(reply);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [sourcePath, getThumbnail]);
  if (url) return <img class="thumb" src={url} alt="" loading="lazy" />;
  return (
    <div class="thumb-placeholder">
      <CategoryIcon name={icon} size={16} color={color} />
    </div>
  );
});
