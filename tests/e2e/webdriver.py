"""A small W3C WebDriver client over plain HTTP (the standard library only).

It speaks to WebKitWebDriver on the loopback interface; every request has a
time limit, so a hung driver fails a test instead of hanging it.
"""

import base64
import json
import urllib.error
import urllib.request


class WebDriverError(Exception):
    def __init__(self, status, error, message):
        super().__init__(f"{error}: {message} (HTTP {status})")
        self.error = error


ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


class Client:
    def __init__(self, port, timeout=60):
        self.base = f"http://127.0.0.1:{port}"
        self.timeout = timeout

    def request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(req, timeout=self.timeout) as response:
                payload = json.loads(response.read() or b"null")
        except urllib.error.HTTPError as failure:
            try:
                value = json.loads(failure.read()).get("value", {})
            except ValueError:
                value = {}
            raise WebDriverError(failure.code, value.get("error", "unknown error"),
                                 value.get("message", "")) from None
        return payload.get("value") if isinstance(payload, dict) else payload

    def status(self):
        return self.request("GET", "/status")


class Session:
    def __init__(self, client, capabilities):
        self.client = client
        value = client.request("POST", "/session", {"capabilities": capabilities})
        self.id = value["sessionId"]
        self.capabilities = value.get("capabilities", {})

    def _path(self, suffix):
        return f"/session/{self.id}{suffix}"

    def cmd(self, method, suffix, body=None):
        return self.client.request(method, self._path(suffix), body)

    def set_timeouts(self, script_ms=30000, page_load_ms=30000, implicit_ms=0):
        self.cmd("POST", "/timeouts", {"script": script_ms, "pageLoad": page_load_ms, "implicit": implicit_ms})

    def execute(self, script, *args):
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self.cmd("POST", "/execute/async", {"script": script, "args": list(args)})

    def url(self):
        return self.cmd("GET", "/url")

    def title(self):
        return self.cmd("GET", "/title")

    def find(self, css):
        return self.cmd("POST", "/element", {"using": "css selector", "value": css})[ELEMENT_KEY]

    def find_all(self, css):
        return [e[ELEMENT_KEY] for e in self.cmd("POST", "/elements", {"using": "css selector", "value": css})]

    def click(self, element):
        self.cmd("POST", f"/element/{element}/click", {})

    def text(self, element):
        return self.cmd("GET", f"/element/{element}/text")

    def window_rect(self):
        return self.cmd("GET", "/window/rect")

    def screenshot_png(self):
        return base64.b64decode(self.cmd("GET", "/screenshot"))

    def close_window(self):
        return self.cmd("DELETE", "/window")

    def delete(self):
        self.client.request("DELETE", self._path(""))
