#!/usr/bin/env python3
"""The house's floors, drawn from the code's own includes.

Prints the folder -> folder include graph of the production code (every top-level source
folder, one line each, floor by floor from the bottom) and exits non-zero when a folder is on
no floor, when an include runs back up the floors, or when folders include each other in a
cycle. Folders on one floor may include each other as long as they make no cycle.

Test folders (tests/, guitests/, gltests/, ...) and the test and tool programs (bench/, fuzz/)
drive the code under them as a whole and may reach any floor: their arrows are listed apart
and not checked. Usage: tools/include-layers.py [source root]
"""
import os
import re
import subprocess
import sys
from collections import defaultdict

# Bottom to top. A folder may include its own floor and the floors below it.
FLOORS = [
    ("core", ["core"]),
    ("libraries", ["plugins", "gui", "viewengine", "buildengine", "layout"]),
    ("document", ["app"]),
    ("views and editors", ["views", "editor", "layouteditor"]),
    ("desktop", ["desktop", "launcher"]),
]
# The test and tool programs, above every floor.
TOOLS = ["bench", "fuzz"]
TEST_DIRS = {"tests", "guitests", "gltests", "modeltests", "undotests", "widgettests",
             "sanitizertests", "fakeplugins", "crashchild", "stub"}
SOURCE_EXT = (".h", ".hpp", ".cpp", ".c", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    try:
        files = subprocess.run(["git", "-C", root, "ls-files"], check=True, capture_output=True,
                               text=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        # Not a checkout: every source under the root but the build folders.
        files = []
        for here, dirs, names in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith((".", "out", "build-"))]
            files += [os.path.relpath(os.path.join(here, n), root) for n in names]
    files = [f for f in files if f.endswith(SOURCE_EXT)]
    known = set(files)

    floor_of = {}
    for i, (_, folders) in enumerate(FLOORS):
        for folder in folders:
            floor_of[folder] = i

    def folder(path):
        return path.split("/", 1)[0] if "/" in path else "."

    def is_test(path):
        parts = path.split("/")
        return parts[0] in TOOLS or any(p in TEST_DIRS for p in parts[:-1])

    edges = defaultdict(int)       # (from, to) -> includes, production code
    test_edges = defaultdict(int)  # the same for test folders and tools
    source_folders = set()
    for f in files:
        here = folder(f)
        source_folders.add(here)
        with open(os.path.join(root, f), encoding="utf-8", errors="replace") as src:
            text = src.read()
        for name in INCLUDE.findall(text):
            local = os.path.normpath(os.path.join(os.path.dirname(f), name))
            target = local if local in known else name
            if target not in known:
                continue  # a generated or system header
            there = folder(target)
            if there == here:
                continue
            (test_edges if is_test(f) else edges)[(here, there)] += 1

    errors = []
    for f in sorted(source_folders):
        if f not in floor_of and f not in TOOLS:
            errors.append(f"{f}/ is on no floor")

    out = defaultdict(list)
    for (a, b), n in sorted(edges.items()):
        out[a].append((b, n))
    print("Floors, bottom to top (production code; test folders apart):")
    for i, (name, folders) in enumerate(FLOORS):
        print(f"  floor {i} ({name}):")
        for f in folders:
            if f not in source_folders:
                errors.append(f"{f}/ is on floor {i} but holds no source")
                continue
            arrows = ", ".join(f"{b} ({n})" for b, n in out.get(f, [])) or "-"
            print(f"    {f}/ -> {arrows}")
    unplaced = sorted(f for f in source_folders if f not in floor_of and f not in TOOLS)
    if unplaced:
        print("  on no floor:")
        for f in unplaced:
            arrows = ", ".join(f"{b} ({n})" for b, n in out.get(f, [])) or "-"
            print(f"    {f}/ -> {arrows}")

    # Arrows back up the floors.
    for (a, b), n in sorted(edges.items()):
        if a in floor_of and b in floor_of and floor_of[b] > floor_of[a]:
            errors.append(f"{a}/ (floor {floor_of[a]}) includes {b}/ (floor {floor_of[b]}) "
                          f"{n} times: an arrow back up")

    # Folder cycles (strongly connected components of more than one folder).
    graph = defaultdict(set)
    for (a, b) in edges:
        graph[a].add(b)
    index, low, stack, on_stack, sccs, counter = {}, {}, [], set(), [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                sccs.append(sorted(comp))

    for v in sorted(source_folders):
        if v not in index:
            visit(v)
    for comp in sccs:
        errors.append("folder cycle: " + " <-> ".join(c + "/" for c in comp))

    if test_edges:
        tout = defaultdict(list)
        for (a, b), n in sorted(test_edges.items()):
            tout[a].append(f"{b} ({n})")
        print("Test folders and tools (not checked):")
        for a in sorted(tout):
            print(f"    {a}/ tests -> {', '.join(tout[a])}")

    if errors:
        print("include-layers: the folders do not follow the floors:", file=sys.stderr)
        for e in errors:
            print("  " + e, file=sys.stderr)
        return 1
    print("include-layers: every include points down or across, no folder cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
