import { render } from "preact";
import { useEffect, useState } from "preact/hooks";
import { installEventDispatcher, postToShell } from "./lib/bridge";
import "./styles/index.css";

function Skeleton() {
  const [version, setVersion] = useState<string>("");
  const [error, setError] = useState<string>("");
  useEffect(() => {
    postToShell("get_app_info", {})
      .then((env) => {
        if (env.ok) setVersion(String((env.value as { version?: unknown })?.version ?? ""));
        else setError(typeof env.error === "string" ? env.error : JSON.stringify(env.error));
      })
      .catch((err) => setError(String(err)));
  }, []);
  return (
    <div class="app-shell">
      <aside class="sidebar">
        <div class="brand">Ordanex</div>
        <nav>
          <button type="button">Organize</button>
          <button type="button">History</button>
          <button type="button">Logs</button>
          <button type="button">Settings</button>
        </nav>
        <div class="version" data-testid="app-version">{version ? `v${version}` : ""}</div>
      </aside>
      <main class="content">{error ? <p class="error">{error}</p> : null}</main>
    </div>
  );
}

installEventDispatcher();
render(<Skeleton />, document.getElementById("app")!);
