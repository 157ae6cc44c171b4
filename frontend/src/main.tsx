import { render } from "preact";
import { App } from "./App";
import { installEventDispatcher } from "./lib/bridge";
import { applyTheme } from "./lib/theme";
import { ToastProvider } from "./components/Toasts";
import "./styles/themes.css";
import "./styles/index.css";

installEventDispatcher();
applyTheme("light");
const root = document.getElementById("root");
if (!root) throw new Error("Could not find #root element in the DOM");
render(
  <ToastProvider>
    <App />
  </ToastProvider>,
  root,
);
