// A stream of records that may arrive by the thousand per second (one event each) is taken in once
// per animation frame: arriving records wait in a plain array, and one state change per frame adds
// them all. Only the newest `keep` records are held for drawing, with the count of all of them, so a
// frame costs the same whether 30 or 30,000 records came before.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";

export interface Tail<T> {
  /** Records taken in since the last clear. */
  total: number;
  /** The newest of them, at most `keep`, oldest first. */
  newest: T[];
}

export interface FrameScheduler {
  request: (run: () => void) => number;
  cancel: (handle: number) => void;
}

const animationFrames: FrameScheduler = {
  request: (run) => requestAnimationFrame(run),
  cancel: (handle) => cancelAnimationFrame(handle),
};

export function useFrameBatchedTail<T>(keep: number, frames: FrameScheduler = animationFrames) {
  const [tail, setTail] = useState<Tail<T>>({ total: 0, newest: [] });
  const pending = useRef<T[]>([]);
  const frame = useRef<number | null>(null);

  const flush = useCallback(() => {
    frame.current = null;
    const batch = pending.current;
    pending.current = [];
    if (batch.length === 0) return;
    setTail((held) => {
      const joined = batch.length >= keep ? batch.slice(batch.length - keep) : held.newest.concat(batch);
      return { total: held.total + batch.length, newest: joined.length > keep ? joined.slice(joined.length - keep) : joined };
    });
  }, [keep]);

  const push = useCallback(
    (record: T) => {
      pending.current.push(record);
      if (frame.current === null) frame.current = frames.request(flush);
    },
    [flush, frames],
  );

  const clear = useCallback(() => {
    pending.current = [];
    if (frame.current !== null) frames.cancel(frame.current);
    frame.current = null;
    setTail({ total: 0, newest: [] });
  }, [frames]);

  useEffect(
    () => () => {
      if (frame.current !== null) frames.cancel(frame.current);
    },
    [frames],
  );

  return { tail, push, clear };
}
