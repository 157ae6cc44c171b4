"""Input as a user gives it, through WebDriver's own commands rather than page scripts: keys typed one
by one into the focused field (each a real key event), and the window resized."""

KEY_NULL = "\ue000"
KEY_TAB = "\ue004"
KEY_ENTER = "\ue007"
KEY_CONTROL = "\ue009"
SELECT_ALL = KEY_CONTROL + "a" + KEY_NULL


def type_keys(session, css, keys):
    """Types `keys` into the element matching `css`, as WebDriver's Element Send Keys does: it focuses
    the element, then sends one key press and release per character."""
    element = session.find(css)
    session.cmd("POST", f"/element/{element}/value", {"text": keys})


def retype(session, css, text, end=KEY_TAB):
    """Selects what the field holds, types `text` over it key by key and then presses `end`: Tab leaves
    the field as a user moving on does; None keeps the focus in it. Selecting goes alone: WebKitWebDriver
    drops the keys that follow the release of a held modifier in the same command."""
    type_keys(session, css, SELECT_ALL)
    type_keys(session, css, text + (end or ""))


def resize(session, width, height):
    session.cmd("POST", "/window/rect", {"width": width, "height": height})
    return session.window_rect()
