#!/usr/bin/python3
"""The class library's layers: every #include inside platform/ui points down or
sideways, never up, and none goes round in a circle; platform/rtl includes
nothing of platform/ui; only the control base includes its internal header.

    tests/ui/layers_test.py [REPO]
"""

import os
import re
import sys

# Lowest first. A file may include files of its own layer or of those below.
LAYERS = [
    ("the control base", ["Controls", "ControlsInternal", "Dispatch", "Drag", "Fonts", "Hints", "UtilityWindows",
                          "Threads"]),
    ("the controls", ["StdCtrls", "ExtCtrls", "Spin", "ImgList", "ListView", "TreeView", "ProgressBar",
                      "SortCallback", "DialogResponder"]),
    ("menus and actions", ["Menus", "ActnList"]),
    ("forms", ["Forms"]),
    ("dialogs", ["Dialogs"]),
]
RANK = {stem: i for i, (_, stems) in enumerate(LAYERS) for stem in stems}
INTERNAL = "ControlsInternal.h"
INCLUDE = re.compile(r'\s*#\s*include\s+"(platform/(?:ui|rtl)/[^"]+)"')


def includes(path):
    with open(path, encoding="latin-1") as f:
        for line in f:
            m = INCLUDE.match(line)
            if m:
                yield m.group(1)


def main():
    repo = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))
    faults = []
    ui = os.path.join(repo, "platform", "ui")
    graph = {}
    for name in sorted(os.listdir(ui)):
        stem, ext = os.path.splitext(name)
        if ext not in (".h", ".cpp"):
            continue
        if stem not in RANK:
            faults.append(f"platform/ui/{name} is in no layer (add it to {__file__})")
            continue
        for target in includes(os.path.join(ui, name)):
            if not target.startswith("platform/ui/"):
                continue
            tname = target[len("platform/ui/"):]
            tstem = os.path.splitext(tname)[0]
            if tstem not in RANK:
                faults.append(f"{name} includes {tname}, which is in no layer")
                continue
            graph.setdefault(name, []).append(tname)
            if RANK[tstem] > RANK[stem]:
                faults.append(f"{name} ({LAYERS[RANK[stem]][0]}) includes {tname} ({LAYERS[RANK[tstem]][0]}): up")

    # Arrows within one layer must not close a circle.
    state = {}

    def visit(node, path):
        state[node] = "open"
        for nxt in graph.get(node, []):
            if state.get(nxt) == "open":
                faults.append("circle: " + " -> ".join(path[path.index(nxt):] + [nxt]))
            elif nxt not in state:
                visit(nxt, path + [nxt])
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            visit(node, [node])

    for top, dirs, files in os.walk(repo):
        dirs[:] = [d for d in dirs if d not in ("build", ".git")]
        rel_dir = os.path.relpath(top, repo)
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            rel = os.path.normpath(os.path.join(rel_dir, name))
            for target in includes(os.path.join(top, name)):
                if rel.startswith("platform/rtl/") and target.startswith("platform/ui/"):
                    faults.append(f"{rel} includes {target}: the rtl lies below the class library")
                if target == "platform/ui/" + INTERNAL and not (
                        rel.startswith("platform/ui/") and RANK.get(os.path.splitext(name)[0]) == 0):
                    faults.append(f"{rel} includes {INTERNAL}, which only the control base may")

    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
