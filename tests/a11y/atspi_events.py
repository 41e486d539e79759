#!/usr/bin/python3
# What a screen reader gets from the program with the given process id over
# the AT-SPI bus, beyond the tree (atspi_dump.py):
#
#   listen PID
#       prints, one JSON object a line, every event of that program a screen
#       reader acts on (focus, text and caret, names, selection, expanded
#       state), after a line {"ready": true} once it listens;
#   text PID ROLE NAME
#       calls the text interface of the object of that role and name (or,
#       for NAME "=TEXT", the one of that role that holds TEXT) at
#       every offset, for every boundary, before, at and after it, and
#       prints what each call answered as JSON; every call must answer
#       within a second (a call that does not is reported and fails).
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402
import pyatspi  # noqa: E402

from atspi_dump import find, find_app  # noqa: E402  (beside this file)

# Registered in this order; the name change last, since the test waits for
# one (its marker) to know that the program sends all the others.
EVENTS = [
    "focus:",
    "object:state-changed:focused",
    "object:state-changed:selected",
    "object:state-changed:expanded",
    "object:state-changed:collapsed",
    "object:selection-changed",
    "object:active-descendant-changed",
    "object:text-changed:insert",
    "object:text-changed:delete",
    "object:text-caret-moved",
    "object:property-change:accessible-description",
    "object:property-change:accessible-value",
    "object:property-change:accessible-name",
]

BOUNDARIES = {
    "char": Atspi.TextBoundaryType.CHAR,
    "word-start": Atspi.TextBoundaryType.WORD_START,
    "word-end": Atspi.TextBoundaryType.WORD_END,
    "sentence-start": Atspi.TextBoundaryType.SENTENCE_START,
    "sentence-end": Atspi.TextBoundaryType.SENTENCE_END,
    "line-start": Atspi.TextBoundaryType.LINE_START,
    "line-end": Atspi.TextBoundaryType.LINE_END,
}


def emit(record):
    print(json.dumps(record, ensure_ascii=False), flush=True)


def listen(pid):
    def on_event(event):
        try:
            source = event.source
            if source is None or source.get_process_id() != pid:
                return
            data = event.any_data if isinstance(event.any_data, str) else ""
            emit({
                "type": event.type,
                "role": source.getRoleName(),
                "name": source.name or "",
                "detail1": event.detail1,
                "detail2": event.detail2,
                "data": data,
            })
        except Exception as e:  # an object gone meanwhile
            emit({"type": "error", "data": str(e)})

    for name in EVENTS:
        pyatspi.Registry.registerEventListener(on_event, name)
    emit({"ready": True})
    # Until the test ends this process.
    pyatspi.Registry.start()
    return 0


def text_calls(pid, role, name):
    app = find_app(pid, 20)
    if app is None:
        print("no application with process id %d on the accessibility bus" % pid,
              file=sys.stderr)
        return 2
    acc = find(app, role, name)
    if acc is None:
        print("no %s named %s" % (role, name), file=sys.stderr)
        return 3
    # A call that gets no answer within a second fails (the program hangs),
    # rather than waiting the bus's 25 seconds.
    Atspi.set_timeout(1000, 1000)
    text = acc.queryText()
    out = {"count": text.characterCount, "calls": []}
    current = None
    try:
        current = "getText"
        out["text"] = text.getText(0, -1)
        for offset in range(text.characterCount + 1):
            current = "getAttributes(%d)" % offset
            _, start, end = text.getAttributes(offset)
            out["calls"].append({"what": "attributes", "offset": offset,
                                 "start": start, "end": end, "text": ""})
            for bname, boundary in BOUNDARIES.items():
                for side, call in (("before", text.getTextBeforeOffset),
                                   ("at", text.getTextAtOffset),
                                   ("after", text.getTextAfterOffset)):
                    current = "%s %s %d" % (side, bname, offset)
                    got, start, end = call(offset, boundary)
                    out["calls"].append({"what": "%s %s" % (side, bname), "offset": offset,
                                         "start": start, "end": end, "text": got})
    except Exception as e:
        print("%s: no answer (%s)" % (current, e), file=sys.stderr)
        return 4
    json.dump(out, sys.stdout, ensure_ascii=False)
    return 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "listen":
        return listen(int(sys.argv[2]))
    if len(sys.argv) == 5 and sys.argv[1] == "text":
        return text_calls(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    print("usage: atspi_events.py listen PID | text PID ROLE NAME", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
