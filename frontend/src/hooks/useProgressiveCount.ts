// Long lists are drawn in slices: the first slice at once, then one more slice per task, so the page
// answers input while a list of thousands of rows is still being filled in.
import { useEffect, useState } from "preact/hooks";

export function useProgressiveCount(total: number, first = 120, step = 240): number {
  const [limit, setLimit] = useState(first);
  useEffect(() => {
    if (limit >= total) return undefined;
    const timer = setTimeout(() => setLimit((l) => l + step), 0);
    return () => clearTimeout(timer);
  }, [limit, total, step]);
  return Math.min(limit, total);
}
