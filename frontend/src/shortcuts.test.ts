import { describe, expect, it } from "vitest";
import { decideShortcut } from "./shortcuts";

function target(tag: string, type?: string) {
  const el = document.createElement(tag);
  if (type) el.setAttribute("type", type);
  return el;
}

describe("keyboard shortcuts", () => {
  const body = document.body;
  const cases: Array<[string, { key: string; ctrlKey?: boolean; metaKey?: boolean; target?: EventTarget }, { busy: boolean; organizeTabActive: boolean; dialogOpen?: boolean }, { preventDefault: boolean; action: string | null }]> = [
    ["Escape while busy cancels", { key: "Escape" }, { busy: true, organizeTabActive: true }, { preventDefault: true, action: "cancel" }],
    ["Escape while idle does nothing", { key: "Escape" }, { busy: false, organizeTabActive: true }, { preventDefault: false, action: null }],
    ["Ctrl+O adds folders", { key: "o", ctrlKey: true }, { busy: false, organizeTabActive: false }, { preventDefault: true, action: "addFolders" }],
    ["Cmd+Shift+O adds folders", { key: "O", metaKey: true }, { busy: false, organizeTabActive: true }, { preventDefault: true, action: "addFolders" }],
    ["Ctrl+O while busy is swallowed", { key: "o", ctrlKey: true }, { busy: true, organizeTabActive: true }, { preventDefault: true, action: null }],
    ["plain o is typing", { key: "o" }, { busy: false, organizeTabActive: true }, { preventDefault: false, action: null }],
    ["Ctrl+Enter analyzes on Organize", { key: "Enter", ctrlKey: true }, { busy: false, organizeTabActive: true }, { preventDefault: true, action: "analyze" }],
    ["Ctrl+Enter elsewhere does nothing", { key: "Enter", ctrlKey: true }, { busy: false, organizeTabActive: false }, { preventDefault: false, action: null }],
    ["Ctrl+Enter while busy is swallowed", { key: "Enter", metaKey: true }, { busy: true, organizeTabActive: true }, { preventDefault: true, action: null }],
    ["? opens help", { key: "?" }, { busy: true, organizeTabActive: false }, { preventDefault: true, action: "help" }],
    ["Ctrl+? does not", { key: "?", ctrlKey: true }, { busy: false, organizeTabActive: false }, { preventDefault: false, action: null }],
    ["? in a text field types", { key: "?", target: target("input", "text") }, { busy: false, organizeTabActive: true }, { preventDefault: false, action: null }],
    ["Escape in a password field is left alone", { key: "Escape", target: target("input", "password") }, { busy: true, organizeTabActive: true }, { preventDefault: false, action: null }],
    ["Ctrl+O in a text area is left alone", { key: "o", ctrlKey: true, target: target("textarea") }, { busy: false, organizeTabActive: true }, { preventDefault: false, action: null }],
    ["a checkbox is an input too", { key: "?", target: target("input", "checkbox") }, { busy: false, organizeTabActive: true }, { preventDefault: false, action: null }],
    ["Ctrl+O under an open dialog is swallowed", { key: "o", ctrlKey: true }, { busy: false, organizeTabActive: true, dialogOpen: true }, { preventDefault: true, action: null }],
    ["Ctrl+Enter under an open dialog is swallowed", { key: "Enter", ctrlKey: true }, { busy: false, organizeTabActive: true, dialogOpen: true }, { preventDefault: true, action: null }],
    ["? under an open dialog is swallowed", { key: "?" }, { busy: false, organizeTabActive: true, dialogOpen: true }, { preventDefault: true, action: null }],
    ["Escape under an open dialog still cancels a run", { key: "Escape" }, { busy: true, organizeTabActive: true, dialogOpen: true }, { preventDefault: true, action: "cancel" }],
    ["a select is not", { key: "?", target: target("select") }, { busy: false, organizeTabActive: true }, { preventDefault: true, action: "help" }],
  ];
  it.each(cases)("%s", (_name, event, context, expected) => {
    const decision = decideShortcut({ ctrlKey: false, metaKey: false, target: body, ...event } as any, context);
    expect(decision).toEqual(expected);
  });
});
