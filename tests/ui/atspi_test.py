#!/usr/bin/python3
"""The real program as a screen reader sees it, through AT-SPI: run inside its own D-Bus session
(dbus-run-session) with an X server of its own. Checks the windows' roles, the gender pair as
radio buttons labelled by 性別, the named field inside the prefecture box, and that a found
record moves the focus to its name, which is what a screen reader announces.

Usage: atspi_test.py MEIBO MAKE_REGISTER
"""
import ctypes
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

MAIN_TITLE = "データ登録・検索アプリ"
LIST_TITLE = "データ一覧"
LONG_NAME = "山田 太郎" + "あ" * 80


def wait_for(condition, what, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    sys.exit(f"FAILED: {what}")


def walk(node, depth=0, out=None):
    out = [] if out is None else out
    if node is None:
        return out
    out.append((depth, node))
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1, out)
    return out


def dump(app):
    for depth, node in walk(app):
        print("  " * depth + f"{node.getRoleName()} {node.name!r}")


def labelled_by(node):
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return names


def give_keyboard_to(display, title):
    info = subprocess.check_output(["xwininfo", "-display", display, "-name", title], text=True)
    window = int(info.split("Window id: ")[1].split()[0], 16)
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    x11.XSetInputFocus(connection, window, 1, 0)  # RevertToPointerRoot, CurrentTime
    x11.XFlush(connection)
    x11.XCloseDisplay(connection)


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "meibo":
            return app
    return None


def nodes(app, role, name=None):
    return [n for _, n in walk(app) if n.getRole() == role and (name is None or n.name == name)]


def main():
    meibo, make_register = sys.argv[1:3]
    work = tempfile.mkdtemp(prefix="meibo-atspi-")
    record_id = subprocess.check_output([make_register, LONG_NAME], cwd=work, text=True).strip()

    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
                            stdout=subprocess.PIPE, text=True)
    program = None
    try:
        display = ":" + xvfb.stdout.readline().strip()
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        program = subprocess.Popen([meibo], cwd=work, env=env)
        app = wait_for(find_app, "meibo never appeared on the accessibility bus")
        frame = wait_for(lambda: nodes(app, pyatspi.ROLE_FRAME, MAIN_TITLE), "no frame named " + MAIN_TITLE)[0]
        dump(app)
        failures = []

        def check(condition, what):
            if not condition:
                failures.append(what)

        check(not nodes(app, pyatspi.ROLE_FILLER, MAIN_TITLE), "the main window is a filler")
        radios = nodes(frame, pyatspi.ROLE_RADIO_BUTTON)
        check(sorted(r.name for r in radios) == sorted(["男性", "女性"]), f"radio buttons: {[r.name for r in radios]}")
        check(not nodes(frame, pyatspi.ROLE_CHECK_BOX), "a check box is shown")
        for radio in radios:
            check(labelled_by(radio) == ["性別"], f"{radio.name} labelled by {labelled_by(radio)}")
        checked = [r.name for r in radios if r.getState().contains(pyatspi.STATE_CHECKED)]
        check(checked == ["男性"], f"checked: {checked}")

        combos = nodes(frame, pyatspi.ROLE_COMBO_BOX)
        check(len(combos) == 1, f"{len(combos)} combo boxes")
        if combos:
            check(labelled_by(combos[0]) == ["都道府県"], f"combo labelled by {labelled_by(combos[0])}")
            fields = [n for _, n in walk(combos[0]) if n.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)]
            check([f.name for f in fields] == ["都道府県"], f"fields in the combo: {[f.name for f in fields]}")

        # 検索: type the ID and press the button, as assistive technology would.
        id_field = [n for _, n in walk(frame) if n.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY) and n.name == "ID"]
        name_field = [n for _, n in walk(frame) if n.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY) and n.name == "氏名"]
        search = nodes(frame, pyatspi.ROLE_PUSH_BUTTON, "検索")
        if not (id_field and name_field and search):
            sys.exit(f"FAILED: fields ID {len(id_field)}, 氏名 {len(name_field)}, 検索 {len(search)}")
        # Without a window manager nothing gives the window the keyboard: the test does, as a
        # window manager would when the user clicks it.
        give_keyboard_to(display, MAIN_TITLE)
        id_field[0].queryComponent().grabFocus()
        wait_for(lambda: id_field[0].getState().contains(pyatspi.STATE_FOCUSED), "the ID field never took the focus")
        id_field[0].queryEditableText().setTextContents(record_id)
        action = search[0].queryAction()
        action.doAction([action.getName(i) for i in range(action.nActions)].index("Press"))
        wait_for(lambda: name_field[0].getState().contains(pyatspi.STATE_FOCUSED),
                 "the found record's name never took the focus")
        text = name_field[0].queryText()
        check(text.getText(0, -1) == LONG_NAME, "the name field holds " + text.getText(0, -1))
        check(text.caretOffset == 0, f"the name field's caret is at {text.caretOffset}, not its start")

        # 一覧 opens the list window, a frame too.
        listing = nodes(frame, pyatspi.ROLE_PUSH_BUTTON, "一覧")[0].queryAction()
        listing.doAction([listing.getName(i) for i in range(listing.nActions)].index("Press"))
        wait_for(lambda: nodes(app, pyatspi.ROLE_FRAME, LIST_TITLE), "no frame named " + LIST_TITLE)

        if failures:
            sys.exit("FAILED:\n" + "\n".join(failures))
        print("AT-SPI shows the roles, names, relations and focus expected")
    finally:
        if program:
            program.terminate()
            program.wait()
        xvfb.terminate()
        xvfb.wait()


main()
