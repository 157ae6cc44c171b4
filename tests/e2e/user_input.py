"""Input as a user gives it, through WebDriver's own commands rather than page scripts: keys typed one
by one into the focused field (each a real key event), keys pressed on whatever holds the focus, and the
window resized."""

KEY_NULL = "\ue000"
KEY_TAB = "\ue004"
KEY_ENTER = "\ue007"
KEY_SHIFT = "\ue008"
KEY_CONTROL = "\ue009"
KEY_ESCAPE = "\ue00c"
KEY_SPACE = "\ue00d"
KEY_END = "\ue010"
KEY_HOME = "\ue011"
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


def press(session, key, shift=False):
    """Presses and releases `key` (Shift held around it when `shift`) on whatever holds the focus, as a
    user at the keyboard does: WebDriver's Perform Actions, which, unlike Send Keys, focuses nothing first."""
    steps = [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
    if shift:
        steps = [{"type": "keyDown", "value": KEY_SHIFT}] + steps + [{"type": "keyUp", "value": KEY_SHIFT}]
    session.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": steps}]})


def resize(session, width, height):
    session.cmd("POST", "/window/rect", {"width": width, "height": height})
    return session.window_rect()
