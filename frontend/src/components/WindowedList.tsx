// A scrolling list of rows of one fixed height that draws only the rows in view (and a few around
// them), so a list of 30,000 rows opens, scrolls and filters as fast as one of 30. Hand-written: a
// fixed-height window is a few lines, and the virtual-list packages bring a React layer Preact would
// have to emulate.
import type { ComponentChildren } from "preact";
import { useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";

/** Rows drawn above and below the visible ones, so a fast scroll does not show blank space first. */
export const OVERSCAN_ROWS = 8;

/** The indices of the rows to draw, in order: the window from `first` to `end` and, when a row holds the
 *  keyboard's focus (`focused`, -1 when none does), that row and its two neighbours wherever they lie, so
 *  the focus stays on it while it is scrolled away and Tab and Shift+Tab go on to the rows beside it. */
export function drawnIndices(count: number, first: number, end: number, focused: number): number[] {
  const kept = focused < 0 ? [] : [focused - 1, focused, focused + 1].filter((i) => i >= 0 && i < count && (i < first || i >= end));
  const indices: number[] = [];
  for (const i of kept) if (i < first) indices.push(i);
  for (let i = first; i < end; i += 1) indices.push(i);
  for (const i of kept) if (i >= end) indices.push(i);
  return indices;
}

/** The first and one-past-last index of the rows to draw. */
export function visibleRange(count: number, rowHeight: number, scrollTop: number, viewHeight: number, overscan = OVERSCAN_ROWS) {
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscan);
  const end = Math.min(count, Math.ceil((scrollTop + viewHeight) / rowHeight) + overscan);
  return { first, end: Math.max(first, end) };
}

export function WindowedList<T>({
  items,
  rowHeight,
  maxHeight,
  renderRow,
  rowKey,
  keepsPlace = false,
  class: className,
  testId,
}: {
  items: readonly T[];
  /** Height of every row in px, its gap to the next one included. */
  rowHeight: number;
  /** The box's greatest height in px (as its style sheet sets it): the view until the box is scrolled. */
  maxHeight: number;
  renderRow: (item: T, index: number) => ComponentChildren;
  rowKey?: (item: T, index: number) => string | number;
  /** New items keep the place scrolled to (a tree's rows opened or closed), rather than starting at the
   *  top as a list filtered anew does. */
  keepsPlace?: boolean;
  class?: string;
  testId?: string;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewHeight, setViewHeight] = useState(maxHeight);
  // The row that holds the keyboard's focus, by its key: a row scrolled out of view is kept drawn while it
  // has the focus, since removing it would drop the focus to the page.
  const [focusedKey, setFocusedKey] = useState<string | number | null>(null);
  const keyOf = (item: T, index: number) => (rowKey ? rowKey(item, index) : index);
  const focused = useMemo(
    () => (focusedKey === null ? -1 : items.findIndex((item, index) => keyOf(item, index) === focusedKey)),
    [items, focusedKey],
  );

  // A new list (a filter typed) starts at its top. A list just drawn is there already: setting its
  // place would make the page lay out the whole window before the list is first painted.
  const shownItems = useRef(items);
  useLayoutEffect(() => {
    if (shownItems.current === items || keepsPlace) return;
    shownItems.current = items;
    if (box.current) box.current.scrollTop = 0;
    setScrollTop(0);
  }, [items, keepsPlace]);

  // A list that got shorter below a place scrolled far down shows its end until the box reports where
  // the browser put it.
  const top = Math.min(scrollTop, Math.max(0, items.length * rowHeight - viewHeight));
  const { first, end } = visibleRange(items.length, rowHeight, top, viewHeight);
  const rows: ComponentChildren[] = [];
  for (const i of drawnIndices(items.length, first, end, focused)) {
    rows.push(
      <div key={keyOf(items[i], i)} class="window-row" data-row={i} style={{ top: `${i * rowHeight}px`, height: `${rowHeight}px` }}>
        {renderRow(items[i], i)}
      </div>,
    );
  }
  return (
    <div
      ref={box}
      class={className}
      data-testid={testId}
      data-count={items.length}
      onFocusIn={(e) => {
        const row = (e.target as Element).closest?.(".window-row");
        const index = row ? Number(row.getAttribute("data-row")) : -1;
        if (index >= 0 && index < items.length) setFocusedKey(keyOf(items[index], index));
      }}
      onFocusOut={(e) => {
        // Focus that moves to another row is taken up by its focusin. Whether it left the list is known
        // only once it has landed, after this task: a window that loses the focus keeps its focused
        // element, and so the row.
        const next = e.relatedTarget as Node | null;
        if (next && box.current?.contains(next)) return;
        setTimeout(() => {
          if (!box.current || !box.current.contains(document.activeElement)) setFocusedKey(null);
        }, 0);
      }}
      onScroll={(e) => {
        // Measured here, where the page is laid out already, rather than when the list is drawn.
        const scrolled = e.currentTarget as HTMLDivElement;
        if (scrolled.clientHeight > 0 && scrolled.clientHeight !== viewHeight) setViewHeight(scrolled.clientHeight);
        setScrollTop(scrolled.scrollTop);
      }}
    >
      <div class="window-space" style={{ height: `${items.length * rowHeight}px` }}>
        {rows}
      </div>
    </div>
  );
}
