import { useEffect, useRef, useState } from "preact/hooks";
import { Sparkles } from "lucide-preact";
import { api as realApi } from "../lib/api";
import { ModalDialog } from "./ModalDialog";
import { useToasts } from "./Toasts";

export interface VaultUnlockDialogProps {
  open: boolean;
  /** What the password is for, said above the field. */
  message: string;
  /** The vault took the password: the dialog is to close and the work to go on. */
  onUnlocked: () => void;
  onCancel: () => void;
  /** What the warning after a wrong password suggests. */
  wrongPasswordHint?: string;
  unlock?: (password: string) => Promise<boolean>;
}

/**
 * Asks for the vault password, for a run that seals files and for a restore that opens sealed ones alike.
 * Enter in the field unlocks as the button does; a wrong password says so and keeps the dialog open with
 * the field focused. The typed password is forgotten whenever the dialog closes.
 */
export function VaultUnlockDialog({
  open,
  message,
  onUnlocked,
  onCancel,
  wrongPasswordHint = "Try again or disable encryption.",
  unlock = realApi.unlockSensitiveVault,
}: VaultUnlockDialogProps) {
  const { notify, notifyError } = useToasts();
  const [password, setPassword] = useState("");
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) setPassword("");
  }, [open]);

  const tryUnlock = async (typed: string) => {
    try {
      if ((await unlock(typed)) === true) {
        setPassword("");
        onUnlocked();
      } else {
        notify("warning", "Wrong vault password", wrongPasswordHint);
        field.current?.focus();
      }
    } catch (err) {
      notifyError("Vault unlock failed", err);
    }
  };

  return (
    <ModalDialog
      open={open}
      title="Unlock sensitive vault"
      icon={<Sparkles size={18} class="warning-text" />}
      confirmLabel="Unlock"
      onConfirm={() => void tryUnlock(password)}
      onCancel={onCancel}
    >
      <p>{message}</p>
      <input
        ref={field}
        class="input"
        type="password"
        aria-label="Vault password"
        placeholder="Vault password"
        value={password}
        onInput={(e) => setPassword((e.currentTarget as HTMLInputElement).value)}
        onKeyDown={(e) => {
          if (e.key !== "Enter") return;
          e.preventDefault();
          void tryUnlock(e.currentTarget.value);
        }}
      />
    </ModalDialog>
  );
}
