#!/usr/bin/env python3
"""The include ties between the top-level code folders.

Lists every edge "A -> B" (a non-test source in folder A includes
"B/...") with its count, and fails when the edges form a cycle, when core/
includes another code folder, or when a tie points up the layer order of
the README's layout section (its table, bottom row first; folders on one
row may not include each other). A code folder missing from the table is
a fault too.

    tools/check-layers.py [REPO]
"""
import os
import re
import sys

# Folders that hold the product's code. Tests, benchmarks and fuzz targets
# sit on top of everything and may include any of them.
NOT_CODE = {"tests", "bench", "fuzz", "tools", "resources", "build"}
SOURCE = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]+"', re.M)


def code_folders(repo):
    return sorted(
        name for name in os.listdir(repo)
        if os.path.isdir(os.path.join(repo, name))
        and not name.startswith(".") and not name.startswith("build")
        and name not in NOT_CODE
        and any(f.endswith(SOURCE) for _, _, files in os.walk(os.path.join(repo, name)) for f in files))


def edges(repo, folders):
    found = {}
    for folder in folders:
        for root, _, files in os.walk(os.path.join(repo, folder)):
            for name in files:
                if not name.endswith(SOURCE):
                    continue
                with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                    for target in INCLUDE.findall(f.read()):
                        if target != folder and target in folders:
                            found[(folder, target)] = found.get((folder, target), 0) + 1
    return found


def layer_order(repo):
    """The layout table's rows, bottom first: {folder: row}."""
    rows, inside, row = {}, False, 0
    with open(os.path.join(repo, "README.md"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                inside = line.strip() == "## Layout"
            elif inside and line.startswith("| `"):
                for name in re.findall(r"`([a-z]+)/`", line.split("|")[1]):
                    rows[name] = row
                row += 1
    return rows


def cycles(folders, found):
    """Every strongly connected group of more than one folder (Tarjan)."""
    graph = {f: sorted(b for (a, b) in found if a == f) for f in folders}
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in graph[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for v in folders:
        if v not in index:
            visit(v)
    return groups


def main():
    repo = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    folders = code_folders(repo)
    found = edges(repo, folders)
    for (a, b), n in sorted(found.items()):
        print(f"{a} -> {b} ({n})")
    failures = []
    for group in cycles(folders, found):
        failures.append("these folders include each other in a cycle: " + ", ".join(group))
    rows = layer_order(repo)
    for folder in folders:
        if folder not in rows:
            failures.append(f"{folder}/ has no row in the README's layout table")
    for (a, b) in sorted(found):
        if a in rows and b in rows and rows[b] >= rows[a]:
            failures.append(f"{a}/ includes {b}/, which is not below it in the README's layout table")
        if a == "core":
            failures.append(f"core/ is the base and includes no other code folder, but includes {b}/")
    for failure in failures:
        print("check-layers: " + failure, file=sys.stderr)
    print(f"check-layers: {len(folders)} folders, {len(found)} ties, "
          + ("no cycle" if not failures else f"{len(failures)} fault(s)"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
