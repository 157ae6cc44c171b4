// Typing as a user does: focus, then one input event per key, each adding to what the field shows then.
import { fireEvent } from "@testing-library/preact";

export function typeKeys(field: HTMLInputElement, keys: string, { clear = false } = {}) {
  fireEvent.focus(field);
  if (clear) fireEvent.input(field, { target: { value: "" } });
  for (const key of keys) fireEvent.input(field, { target: { value: field.value + key } });
}
