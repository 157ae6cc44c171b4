import { useEffect, useMemo, useState } from "preact/hooks";
import { ChevronDown, ChevronRight, FolderTree } from "lucide-preact";
import { api } from "../lib/api";
import { formatBytes } from "../lib/format";
import type { PlanTreeNode } from "../lib/types";
import { Spinner } from "../components/widgets";
import { WindowedList } from "../components/WindowedList";

type TreeState = { kind: "loading" } | { kind: "error"; message: string } | { kind: "ready"; nodes: PlanTreeNode[] };

/** The core answers with the root node or with the list of top-level nodes; either gives the top level. */
export function topLevelNodes(reply: PlanTreeNode | PlanTreeNode[] | null | undefined): PlanTreeNode[] {
  if (!reply) return [];
  if (Array.isArray(reply)) return reply;
  return Array.isArray(reply.children) ? reply.children : [];
}

/** A node row as the tree shows it: the node, how deep it lies, and whether it is open. */
export interface TreeRow {
  node: PlanTreeNode;
  depth: number;
  /** The node's place among its parents' children ("/0/3/12"): one name per node within one load. */
  key: string;
  hasChildren: boolean;
  open: boolean;
}

/** The rows of the tree from its top, in order: every node whose parents are all open. A node with
 *  children is open when it lies in the top two levels, unless the user toggled it (`toggled` holds the
 *  keys of the nodes toggled away from that rule). */
export function visibleTreeRows(nodes: PlanTreeNode[], toggled: ReadonlySet<string>): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (level: PlanTreeNode[], depth: number, parentKey: string) => {
    for (let i = 0; i < level.length; i += 1) {
      const node = level[i];
      const key = `${parentKey}/${i}`;
      const children = Array.isArray(node.children) ? node.children : [];
      const hasChildren = children.length > 0;
      const open = hasChildren && (depth < 2) !== toggled.has(key);
      rows.push({ node, depth, key, hasChildren, open });
      if (open) walk(children, depth + 1, key);
    }
  };
  walk(nodes, 0, "");
  return rows;
}

// The tree draws only the rows in view; these match the style sheet (.tree-box, .tree-row).
export const TREE_ROW_PX = 32;
const TREE_BOX_PX = 480;

export function PlanTreeView({
  planId,
  disabled,
  getPlanTree = api.getPlanTree,
}: {
  planId: string;
  disabled: boolean;
  getPlanTree?: () => Promise<PlanTreeNode | PlanTreeNode[]>;
}) {
  const [state, setState] = useState<TreeState>({ kind: "loading" });
  // Every load draws the tree anew, so open and closed states start over.
  const [generation, setGeneration] = useState(0);
  const [toggled, setToggled] = useState<ReadonlySet<string>>(new Set());

  useEffect(() => {
    let live = true;
    setState({ kind: "loading" });
    getPlanTree()
      .then((reply) => {
        if (!live) return;
        setState({ kind: "ready", nodes: topLevelNodes(reply) });
        setToggled(new Set());
        setGeneration((g) => g + 1);
      })
      .catch((err: unknown) => {
        if (!live) return;
        const message = err instanceof Error && err.message ? err.message : "Failed to load tree";
        setState({ kind: "error", message });
      });
    return () => {
      live = false;
    };
  }, [planId, disabled, getPlanTree]);

  const nodes = state.kind === "ready" ? state.nodes : NO_NODES;
  const rows = useMemo(() => visibleTreeRows(nodes, toggled), [nodes, toggled]);

  if (state.kind === "loading") {
    return (
      <div class="row muted">
        <Spinner size={22} /> Building folder tree…
      </div>
    );
  }
  if (state.kind === "error") {
    return (
      <div class="empty-state">
        <FolderTree size={22} />
        <div>{state.message}</div>
      </div>
    );
  }
  if (state.nodes.length === 0) {
    return (
      <div class="empty-state">
        <FolderTree size={22} />
        <div>No folders in the current plan.</div>
      </div>
    );
  }
  const toggle = (key: string) =>
    setToggled((before) => {
      const after = new Set(before);
      if (!after.delete(key)) after.add(key);
      return after;
    });
  return (
    <WindowedList
      key={generation}
      class="tree-box"
      testId="plan-tree"
      items={rows}
      rowHeight={TREE_ROW_PX}
      maxHeight={TREE_BOX_PX}
      keepsPlace
      rowKey={(row) => row.key}
      renderRow={(row) => <PlanTreeNodeRow row={row} onToggle={toggle} />}
    />
  );
}

const NO_NODES: PlanTreeNode[] = [];

export function PlanTreeNodeRow({ row, onToggle }: { row: TreeRow; onToggle: (key: string) => void }) {
  const { node, depth, hasChildren, open } = row;
  return (
    <button
      type="button"
      class={`tree-row ${hasChildren ? "has-children" : ""}`}
      style={{ paddingLeft: `${8 + 16 * depth}px` }}
      aria-expanded={hasChildren ? open : undefined}
      onClick={() => {
        if (hasChildren) onToggle(row.key);
      }}
    >
      <span class="tree-toggle">{hasChildren ? open ? <ChevronDown size={14} /> : <ChevronRight size={14} /> : null}</span>
      <FolderTree size={14} />
      <strong title={node.name}>{node.name}</strong>
      <span class="tree-size">{(node.count > 0 ? `${node.count} files · ` : "") + formatBytes(node.bytes)}</span>
    </button>
  );
}
