"""What a screen reader finds in the running window, walked through AT-SPI.

Usage: accessibility_check.py WINDOW_ID READOUT_READER WORK_DIR

The window must be the loopback build: the check box is switched on here.
"""
import re
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

window_id, reader, work = sys.argv[1:4]

# Each readout by its title, with its top-left in the window.
READOUTS = {
    "CPU - Idle Time": (5, 22),
    "CPU - Kernel Time": (5, 84),
    "CPU - User Time": (5, 146),
    "System Up Time": (5, 208),
    "System Last Boot Date Time": (5, 270),
    "Internet Date Time Clock": (5, 366),
    "System Date Time Clock": (5, 428),
}
CHECK_BOX = ("Enable internet clock", "Display official internet time")
COMBO_BOX = ("Global NTP Pool", "Select network time protocol pool")
BUTTON = ("Sync pc with internet", "Sync system clock with internet clock")

failures = []

# How long a wait for an event may last before it counts as a hang. Each wait
# ends as soon as its event comes; this bound is only there for a window that
# never sends it, and is wide for a machine whose cores are all busy.
GUARD_S = 60


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr)


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def find_application(deadline_s=GUARD_S):
    end = time.monotonic() + deadline_s
    while time.monotonic() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "quorvel":
                return app
        time.sleep(0.1)
    raise SystemExit("the application never appeared on the accessibility bus")


def text_of(node):
    try:
        return node.queryText().getText(0, -1)
    except NotImplementedError:
        return None


def labelled_by(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            return [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return []


def readouts(app):
    """The readouts, found as a screen reader does: the object a title labels."""
    found = {}
    for node in walk(app):
        if node.name in READOUTS and node.name in labelled_by(node):
            if node.name in found:
                fail("two readouts are named %r" % node.name)
            found[node.name] = node
    for title in READOUTS:
        if title not in found:
            fail("no readout named %r" % title)
    return found


def accessible_texts(found):
    return {title: text_of(node) for title, node in found.items()}


def screenshot_texts():
    shot = work + "/a11y-shot.png"
    subprocess.run(["import", "-window", window_id, shot], check=True)
    shown = {}
    for title, (left, top) in READOUTS.items():
        out = subprocess.run([reader, shot, str(left), str(top)], check=True,
                             capture_output=True, text=True)
        shown[title] = out.stdout.rstrip("\n")
    return shown


def check_texts_match_screen(found):
    # One read before and one after the screenshot: a refresh can fall between
    # either pair, but not between both, so what the screen shows is one of them.
    for attempt in range(3):
        before = accessible_texts(found)
        shown = screenshot_texts()
        after = accessible_texts(found)
        mismatched = [t for t in found if shown[t] not in (before[t], after[t])]
        if not mismatched:
            break
    for title in mismatched:
        fail("%r reads %r / %r through AT-SPI but shows %r" %
             (title, before[title], after[title], shown[title]))
    for title in ("CPU - Idle Time", "System Up Time", "System Date Time Clock"):
        if title in shown and not shown[title]:
            fail("%r shows nothing" % title)
    if shown.get("Internet Date Time Clock", "") != "":
        fail("the internet readout is not empty with the clock off")
    print("readouts: " + "; ".join("%s = %r" % (t, shown[t]) for t in READOUTS))


def check_text_change_events(found):
    """The clock readout announces each new text, as a live text does."""
    clock = found.get("System Date Time Clock")
    if clock is None:
        return
    inserted = []

    def on_event(event):
        if event.source == clock and event.type.startswith("object:text-changed:insert"):
            inserted.append(event.any_data)
            pyatspi.Registry.stop()

    pyatspi.Registry.registerEventListener(on_event, "object:text-changed")
    GLib.timeout_add(GUARD_S * 1000, pyatspi.Registry.stop)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, "object:text-changed")
    if not inserted:
        fail("no text-changed event from the clock readout within %d s" % GUARD_S)
    elif not inserted[0]:
        fail("the clock readout's text-changed event carries no text")


def control(app, role, name, description):
    matches = [n for n in walk(app) if n.getRole() == role and n.name == name]
    if len(matches) != 1:
        fail("%d objects of role %s named %r" % (len(matches), pyatspi.Role(role), name))
        return None
    if matches[0].description != description:
        fail("%r has the description %r, not its hint %r" %
             (name, matches[0].description, description))
    return matches[0]


def enabled(node):
    return node.getState().contains(pyatspi.STATE_ENABLED)


def focused(controls, deadline_s=GUARD_S):
    end = time.monotonic() + deadline_s
    while True:
        now = [n for n in controls if n.getState().contains(pyatspi.STATE_FOCUSED)]
        if len(now) == 1 or time.monotonic() > end:
            return now[0].name if len(now) == 1 else None
        time.sleep(0.05)


def key(name):
    subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)


def check_focus_order(app, controls):
    check_box, combo_box, button = controls
    subprocess.run(["xdotool", "windowfocus", "--sync", window_id], check=True)

    def expect_path(keys, names, state):
        for pressed, name in zip(keys, names):
            if pressed:
                key(pressed)
            # Settle the expected focus before the next key, as a user would.
            end = time.monotonic() + GUARD_S
            now = focused(controls)
            while now != name and time.monotonic() < end:
                time.sleep(0.05)
                now = focused(controls)
            if now != name:
                fail("%s: after %s the focus is on %r, not %r" %
                     (state, pressed or "start", now, name))
                return

    if enabled(button):
        fail("the button is enabled at start")
    expect_path([None, "Tab", "Tab", "Tab", "shift+Tab"],
                [CHECK_BOX[0], COMBO_BOX[0], CHECK_BOX[0], COMBO_BOX[0], CHECK_BOX[0]],
                "clock off")
    key("space")
    end = time.monotonic() + GUARD_S
    while not enabled(button) and time.monotonic() < end:
        time.sleep(0.05)
    if not enabled(button) or enabled(combo_box):
        fail("space on the check box did not enable the button and disable the combo box")
        return
    expect_path([None, "Tab", "Tab", "shift+Tab"],
                [CHECK_BOX[0], BUTTON[0], CHECK_BOX[0], BUTTON[0]], "clock on")


# The query's line, with the offset's bound; then, where the system can say,
# what it says of its own clock.
HINT = re.compile(r"^127\.0\.0\.1 \(127\.0\.0\.1\), stratum \d+, round trip -?\d+ ms, "
                  r"local clock (on time|\d+\.\d{3} s (fast|slow)) \(± \d+\.\d{3} s\), "
                  r"not authenticated \(plain NTP\); "
                  r"asked .+, next [^\n]+"
                  r"(\nThe system (keeps this clock synchronised( \(estimated error [^)]+\))?"
                  r"|does not synchronise this clock))?$")


def check_internet_hint(found):
    """With the clock on, the internet readout's description says what the
    server answered, once its query has ended; until then, what it waits for."""
    internet = found.get("Internet Date Time Clock")
    if internet is None:
        return
    end = time.monotonic() + GUARD_S
    while not HINT.match(internet.description) and time.monotonic() < end:
        time.sleep(0.05)
    if not HINT.match(internet.description):
        fail("the internet readout's description is %r, not what the server said" %
             internet.description)
    else:
        print("internet readout's description: %r" % internet.description)


def main():
    app = find_application()
    found = readouts(app)
    for node in found.values():
        if node.getRole() not in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC):
            fail("%r has the role %s" % (node.name, node.getRoleName()))
    check_texts_match_screen(found)
    check_text_change_events(found)
    controls = [control(app, pyatspi.ROLE_CHECK_BOX, *CHECK_BOX),
                control(app, pyatspi.ROLE_COMBO_BOX, *COMBO_BOX),
                control(app, pyatspi.ROLE_PUSH_BUTTON, *BUTTON)]
    if None not in controls:
        check_focus_order(app, controls)
        check_internet_hint(found)
    return 1 if failures else 0


sys.exit(main())
