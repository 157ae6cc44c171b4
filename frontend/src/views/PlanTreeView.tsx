import { useEffect, useState } from "preact/hooks";
import { ChevronDown, ChevronRight, FolderTree } from "lucide-preact";
import { api } from "../lib/api";
import { formatBytes } from "../lib/format";
import type { PlanTreeNode } from "../lib/types";
import { Spinner } from "../components/widgets";

type TreeState = { kind: "loading" } | { kind: "error"; message: string } | { kind: "ready"; nodes: PlanTreeNode[] };

/** The core answers with the root node or with the list of top-level nodes; either gives the top level. */
export function topLevelNodes(reply: PlanTreeNode | PlanTreeNode[] | null | undefined): PlanTreeNode[] {
  if (!reply) return [];
  if (Array.isArray(reply)) return reply;
  return Array.isArray(reply.children) ? reply.children : [];
}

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

  useEffect(() => {
    let live = true;
    setState({ kind: "loading" });
    getPlanTree()
      .then((reply) => {
        if (!live) return;
        setState({ kind: "ready", nodes: topLevelNodes(reply) });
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
  return (
    <div class="tree-box" key={generation}>
      {state.nodes.map((node, i) => (
        <PlanTreeNodeRow key={`${node.path}#${i}`} node={node} depth={0} />
      ))}
    </div>
  );
}

export function PlanTreeNodeRow({ node, depth }: { node: PlanTreeNode; depth: number }) {
  const [open, setOpen] = useState(depth < 2);
  const children = Array.isArray(node.children) ? node.children : [];
  const hasChildren = children.length > 0;
  return (
    <div class="tree-node">
      <button
        type="button"
        class={`tree-row ${hasChildren ? "has-children" : ""}`}
        style={{ paddingLeft: `${8 + 16 * depth}px` }}
        aria-expanded={hasChildren ? open : undefined}
        onClick={() => {
          if (hasChildren) setOpen((o) => !o);
        }}
      >
        <span class="tree-toggle">{hasChildren ? open ? <ChevronDown size={14} /> : <ChevronRight size={14} /> : null}</span>
        <FolderTree size={14} />
        <strong>{node.name}</strong>
        <span class="tree-size">{(node.count > 0 ? `${node.count} files · ` : "") + formatBytes(node.bytes)}</span>
      </button>
      {hasChildren && open
        ? children.map((child, i) => <PlanTreeNodeRow key={`${child.path}#${i}`} node={child} depth={depth + 1} />)
        : null}
    </div>
  );
}
