#!/usr/bin/env python3
# Checks that the game's folders stand in floors: a folder includes only folders on its own floor or below,
# no folders include each other round a circle, and no files include each other round a circle.
import os
import re
import sys

# The floors, lowest first. A folder may include its own floor and those below it; folders on one floor
# may include each other only one way.
FLOORS = [
    ["engine"],                 # our 2D runtime
    ["text"],                   # Persian shaping, UTF-8 and printing
    ["core"],                   # player state, save, world clock and the rules it calls
    ["ui"],                     # buttons, popups, question buttons, header, footer, pages, overlays, sound cues
    ["progression", "training", "mines", "run", "shop", "online"],  # the screens
    ["menu"],                   # the menu hub that assembles the five pages
    ["app", "platform", "server"],  # the scene table and the program, the backends, the game server
]

# Folders that may include anything and are not part of the game's floors (build-asan/ and other
# build folders too).
FREE = {"tests", "bench", "third_party", "build", "tools", "assets", "config", "scripts", "cmake"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"(([A-Za-z0-9_]+)/[^"]+)"')
SOURCE = (".h", ".hpp", ".cpp", ".cc", ".c", ".inl")


def floor_of():
    return {folder: level for level, folders in enumerate(FLOORS) for folder in folders}


def read_includes(root):
    """Every folder-qualified include of the game's folders: (file, line number, text, included path)."""
    found = []
    folders = set()
    for top in sorted(os.listdir(root)):
        if top.startswith((".", "build")) or top in FREE or not os.path.isdir(os.path.join(root, top)):
            continue
        for here, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE):
                    continue
                folders.add(top)
                path = os.path.join(here, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m:
                            found.append((rel, number, line.strip(), m.group(1)))
    return folders, found


def strongly_connected(nodes, edges):
    """The groups of folders that reach one another (Tarjan), each of more than one folder."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = set()
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.add(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(group)

    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return groups


def circles(lines_of):
    """Each line of a link (src, dst) that stands in a circle, with the names of the circle's members;
    lines_of holds the lines of each link."""
    edges = {}
    for src, dst in lines_of:
        edges.setdefault(src, set()).add(dst)
    found = []
    for group in strongly_connected(set(edges), edges):
        names = ", ".join(sorted(group))
        for (src, dst), wheres in sorted(lines_of.items()):
            if src in group and dst in group:
                found.extend((where, names) for where in wheres)
    return found


def check(root):
    """The offending lines, one message each; none when the folders stand in floors."""
    floors = floor_of()
    folders, includes = read_includes(root)
    problems = []
    for folder in sorted(folders - set(floors)):
        problems.append(f"{folder}/ stands on no floor: add it to the floors")

    lines_of = {}
    for rel, number, text, target in includes:
        src, dst = rel.split("/")[0], target.split("/")[0]
        if src == dst or src not in floors:
            continue
        where = f"{rel}:{number}: {text}"
        if dst not in floors:
            problems.append(f"{where}  ({src} includes {dst}, which stands on no floor)")
            continue
        if floors[dst] > floors[src]:
            problems.append(f"{where}  ({src} includes {dst}, a floor above it)")
            continue
        lines_of.setdefault((src, dst), []).append(where)
    problems.extend(f"{where}  ({names} include each other)" for where, names in circles(lines_of))

    # No files include each other round a circle; a file and its header count as one, so footer.cpp
    # including page.h while page.cpp includes footer.h is a circle too. A circle across folders is
    # already one of folders above.
    unit = lambda rel: os.path.splitext(rel)[0]
    file_lines = {}
    for rel, number, text, target in includes:
        src, dst = unit(rel), unit(target)
        if src != dst and rel.split("/")[0] == target.split("/")[0]:
            file_lines.setdefault((src, dst), []).append(f"{rel}:{number}: {text}")
    problems.extend(f"{where}  ({names} include each other)" for where, names in circles(file_lines))
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) break the floors: " +
              " < ".join(", ".join(f) for f in FLOORS))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
