#!/usr/bin/python3
"""Times the page in WebKitGTK with large stand-in data: a plan of 20,000 items (analyze reply to the first
table page drawn, and a filter change), 1,000 History sessions and 2,000 log lines (tab click to drawn).
Usage: xvfb-run -a perf.py"""
import http.server, json, os, socketserver, threading
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2

here = os.path.dirname(os.path.abspath(__file__))
dist = os.path.join(here, "..", "..", "dist")
handler = lambda *a, **k: http.server.SimpleHTTPRequestHandler(*a, directory=dist, **k)
socketserver.TCPServer.allow_reuse_address = True
httpd = socketserver.TCPServer(("127.0.0.1", 0), handler)
httpd.RequestHandlerClass.log_message = lambda *a: None
threading.Thread(target=httpd.serve_forever, daemon=True).start()

manager = WebKit2.UserContentManager()
manager.add_script(WebKit2.UserScript(open(os.path.join(here, "mock-shell.js")).read(),
    WebKit2.UserContentInjectedFrames.TOP_FRAME, WebKit2.UserScriptInjectionTime.START, None, None))
view = WebKit2.WebView.new_with_user_content_manager(manager)
win = Gtk.Window()
win.set_default_size(1400, 900)
win.add(view)
win.show_all()

# Each step starts an action and resolves, after two frames past the moment its condition holds, with ms.
MEASURE = r"""
const frames = () => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
const until = (test) => new Promise(r => { const t = () => test() ? r() : setTimeout(t, 1); t(); });
const click = (text) => [...document.querySelectorAll('button')].find(b => b.textContent.trim() === text).click();
const out = {};
await until(() => document.querySelector('[aria-label="Structure"]'));
let f0 = performance.now();
await frames();
out.twoIdleFrames = performance.now() - f0;
f0 = performance.now();
for (let i = 0; i < 10; i++) await frames();
out.idleFrameAverage = (performance.now() - f0) / 20;
click('Analyze folders');
await until(() => document.querySelectorAll('.plan-table tbody tr').length === 60);
await frames();
out.analyzeReplyToFirstPage = performance.now() - window.__perf.replyAt;
let t0 = performance.now();
const view = document.querySelector('[aria-label="View"]');
view.value = 'lowConfidence'; view.dispatchEvent(new Event('change', { bubbles: true }));
await until(() => document.querySelector('[data-testid="page-range"]').textContent.includes('of 5,000'));
out.filterChangeDom = performance.now() - t0;
await frames();
out.filterChange = performance.now() - t0;
t0 = performance.now();
const search = document.querySelector('input[placeholder^="Search by name"]');
search.value = 'invoice'; search.dispatchEvent(new Event('input', { bubbles: true }));
await until(() => document.querySelector('[data-testid="page-range"]').textContent !== '' && document.querySelectorAll('.plan-table tbody tr').length > 0);
await frames();
out.searchKeystroke = performance.now() - t0;
t0 = performance.now();
document.querySelector('[data-tab=history]').click();
await until(() => document.querySelector('[data-tab-content=history] .card'));
out.historyMounted = performance.now() - t0;
await until(() => document.querySelectorAll('[data-testid=session-row]').length > 0);
await frames();
out.historyFirstRowsDrawn = performance.now() - t0;
await until(() => document.querySelectorAll('[data-testid=session-row]').length === 1000);
out.historyDom = performance.now() - t0;
await frames();
out.history1000Sessions = performance.now() - t0;
t0 = performance.now();
const hsearch = document.querySelector('input[placeholder^="Search by filename"]');
hsearch.value = 'x'; hsearch.dispatchEvent(new Event('input', { bubbles: true }));
await frames();
out.historyKeystroke = performance.now() - t0;
t0 = performance.now();
document.querySelector('[data-tab=logs]').click();
await until(() => document.querySelectorAll('.log-line').length > 0);
await frames();
out.logsFirstLinesDrawn = performance.now() - t0;
await until(() => document.querySelectorAll('.log-line').length >= 2000);
await frames();
out.logs2000Lines = performance.now() - t0;
return JSON.stringify(out);
"""

def finished(v, res):
    try:
        value = v.call_async_javascript_function_finish(res)
        print(json.dumps({k: round(x, 1) for k, x in json.loads(value.to_string()).items()}, indent=1))
    except Exception as e:
        print("failed:", e)
    Gtk.main_quit()

def loaded(v, event):
    if event == WebKit2.LoadEvent.FINISHED:
        v.call_async_javascript_function(MEASURE, -1, None, None, None, None, finished)

view.connect("load-changed", loaded)
view.load_uri(f"http://127.0.0.1:{httpd.server_address[1]}/?items=20000&sessions=1000&logs=2000")
GLib.timeout_add(60000, Gtk.main_quit)
Gtk.main()
