import { useEffect, useState } from "preact/hooks";
import { Copy } from "lucide-preact";
import { api } from "../lib/api";
import { formatBytes } from "../lib/format";
import type { DuplicateGroup } from "../lib/types";
import { Spinner } from "../components/widgets";

export const SHOWN_GROUPS = 8;

export function DuplicateReview({
  busy,
  onExclude,
  getDuplicateGroups = api.getDuplicateGroups,
}: {
  busy: boolean;
  onExclude: (index: number) => void;
  getDuplicateGroups?: () => Promise<DuplicateGroup[]>;
}) {
  const [groups, setGroups] = useState<DuplicateGroup[] | null>(null);
  useEffect(() => {
    let live = true;
    setGroups(null);
    getDuplicateGroups()
      .then((reply) => live && setGroups(Array.isArray(reply) ? reply : []))
      .catch(() => live && setGroups([]));
    return () => {
      live = false;
    };
  }, [busy, getDuplicateGroups]);

  if (groups === null) {
    return (
      <div class="duplicate-box row muted">
        <Spinner size={14} /> Loading duplicate groups…
      </div>
    );
  }
  if (groups.length === 0) return null;
  return (
    <div class="duplicate-box">
      <div class="row">
        <Copy size={14} />
        <strong>{`Duplicate review (${groups.length} groups)`}</strong>
      </div>
      {groups.slice(0, SHOWN_GROUPS).map((group, gi) => {
        const keeper = group.members.find((m) => m.isKeeper);
        return (
          <div class="duplicate-group" key={`${group.keeperPath}#${gi}`}>
            <div>
              <strong>Keeper:</strong> {keeper ? keeper.fileName : ""}
            </div>
            {group.members.map((member) => (
              <div class="duplicate-member" key={member.index} title={member.path}>
                <span>{(member.isKeeper ? "★ " : "") + member.fileName + ` (${formatBytes(member.size)})`}</span>
                {!member.isKeeper ? (
                  <button type="button" class="btn btn-sm btn-ghost" disabled={busy} onClick={() => onExclude(member.index)}>
                    Exclude
                  </button>
                ) : null}
              </div>
            ))}
          </div>
        );
      })}
      {groups.length > SHOWN_GROUPS ? (
        <div class="faint">{`…and ${groups.length - SHOWN_GROUPS} more duplicate groups`}</div>
      ) : null}
    </div>
  );
}
