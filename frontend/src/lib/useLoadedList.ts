import { useCallback, useEffect, useState } from "preact/hooks";
import { useToasts } from "../components/Toasts";

/** Loads a list on mount and whenever `fetchList` changes; `reload` fetches it again.
 *  A reply that is not an array counts as an empty list; a failure raises a toast titled `failTitle`.
 *  `fetchList` must be stable (wrap it in useCallback). */
export function useLoadedList<T>(fetchList: () => Promise<unknown>, failTitle: string) {
  const { notifyError } = useToasts();
  const [items, setItems] = useState<T[]>([]);
  const [loading, setLoading] = useState(true);

  const reload = useCallback(async () => {
    setLoading(true);
    try {
      const reply = await fetchList();
      setItems(Array.isArray(reply) ? (reply as T[]) : []);
    } catch (err) {
      notifyError(failTitle, err);
    } finally {
      setLoading(false);
    }
  }, [fetchList, failTitle, notifyError]);

  useEffect(() => {
    void reload();
  }, [reload]);

  return { items, loading, reload };
}
