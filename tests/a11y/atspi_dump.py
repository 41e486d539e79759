#!/usr/bin/python3
# Prints as JSON the accessibility tree that the program with the given
# process id shows on the AT-SPI bus, as a screen reader would read it.
# With --press NAME it first presses the push button of that name through
# its AT-SPI action, then prints the tree as it is afterwards.
import json
import sys
import time

import pyatspi

MAX_DEPTH = 10
MAX_CHILDREN = 64


def nick(value):
    return value.value_nick if hasattr(value, "value_nick") else str(value)


def node(acc, depth):
    out = {
        "role": acc.getRoleName(),
        "name": acc.name or "",
        "description": acc.description or "",
        "states": sorted(nick(s) for s in acc.getState().getStates()),
        "relations": {},
        "children": [],
    }
    # What a field holds, as the text interface gives it.
    try:
        text = acc.queryText()
        out["text"] = text.getText(0, text.characterCount)
    except NotImplementedError:
        pass
    for rel in acc.getRelationSet():
        targets = [rel.getTarget(i) for i in range(rel.getNTargets())]
        out["relations"].setdefault(nick(rel.getRelationType()), []).extend(
            t.name or "" for t in targets if t is not None)
    if depth < MAX_DEPTH:
        for i in range(min(acc.childCount, MAX_CHILDREN)):
            child = acc.getChildAtIndex(i)
            if child is not None:
                out["children"].append(node(child, depth + 1))
    return out


def find_app(pid, timeout):
    # The program registers with the bus a moment after it starts.
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    return None


def matches(acc, role, name):
    if acc.getRoleName() != role:
        return False
    # "=TEXT": the field that holds TEXT (a box's field has no name of its own).
    if name.startswith("="):
        return acc.queryText().getText(0, -1) == name[1:]
    return (acc.name or "") == name


def find(acc, role, name):
    if matches(acc, role, name):
        return acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        hit = find(child, role, name) if child is not None else None
        if hit is not None:
            return hit
    return None


def main():
    pid = int(sys.argv[1])
    app = find_app(pid, 20)
    if app is None:
        print("no application with process id %d on the accessibility bus" % pid,
              file=sys.stderr)
        return 2
    if len(sys.argv) > 3 and sys.argv[2] == "--press":
        button = find(app, "push button", sys.argv[3])
        if button is None:
            print("no push button named %s" % sys.argv[3], file=sys.stderr)
            return 3
        action = button.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        # Answered once the program has run the click.
        action.doAction(names.index("Press"))
    json.dump(node(app, 0), sys.stdout, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
