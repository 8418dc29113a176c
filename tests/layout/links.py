#!/usr/bin/env python3
# Checks that the build's targets stand in the same floors as the folders: a floor's target links only
# targets of its own floor or below, targets of folders on one floor link each other only one way, and
# every folder that a target's files include (its sources and the headers of its folder they include)
# is one its links reach.
# It reads links.tsv, which the configure writes into the build folder (cmake/links.cmake).
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import floors  # noqa: E402

NAME = re.compile(r"[A-Za-z0-9_.+-]+")


def read_links(path):
    """{target: (folder, [sources], [link items])} from the configure's links.tsv."""
    targets = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            folder, target, sources, links = (line.split("\t") + ["", "", ""])[:4]
            targets[target] = (folder, [s for s in sources.split(";") if s], [l for l in links.split(";") if l])
    return targets


def linked_targets(items, known):
    """The build's own targets among link items; generator expressions ($<LINK_ONLY:a>,
    $<LINK_GROUP:RESCAN,a,b>) name theirs inside."""
    found = []
    for item in items:
        for name in NAME.findall(item):
            if name in known and name not in found:
                found.append(name)
    return found


def include_closure(sources, includes_of):
    """Every file of the tree the sources include, directly or through other files, with the sources."""
    seen, todo = set(), list(sources)
    while todo:
        rel = todo.pop()
        if rel in seen:
            continue
        seen.add(rel)
        todo.extend(t for t, _ in includes_of.get(rel, ()))
    return seen


def check(root, links_path):
    """The offending targets and lines, one message each; none when the links stand in floors."""
    floor = floors.floor_of()
    targets = read_links(links_path)
    links = {t: linked_targets(items, targets) for t, (_, _, items) in targets.items()}
    problems = []

    why = {}
    for t, (folder, _, _) in sorted(targets.items()):
        if folder not in floor:
            continue
        for d in links[t]:
            dfolder = targets[d][0]
            where = f"{t} ({folder}/) links {d} ({dfolder}/)"
            if dfolder not in floor:
                problems.append(f"{where}, which stands on no floor")
            elif floor[dfolder] > floor[folder]:
                problems.append(f"{where}, a floor above it")
            elif dfolder != folder:
                why.setdefault((folder, dfolder), []).append(where)
    problems.extend(f"{where}  ({names} link each other)" for where, names in floors.circles(why))

    # A target must reach, through its links, every folder its files include.
    _, includes = floors.read_includes(root)
    includes_of = {}
    for rel, number, text, target in includes:
        if os.path.exists(os.path.join(root, target)):
            includes_of.setdefault(rel, []).append((target, f"{rel}:{number}: {text}"))
    for t, (folder, sources, _) in sorted(targets.items()):
        if folder not in floor or not sources:
            continue
        reach, todo = set(), [t]
        while todo:
            x = todo.pop()
            if x not in reach:
                reach.add(x)
                todo.extend(links[x])
        folders = {targets[x][0] for x in reach}
        # The files of the target's own folder that it compiles, its headers too; a file of another
        # folder answers for its includes where it is built itself.
        for rel in sorted(f for f in include_closure(sources, includes_of) if f.split("/")[0] == folder):
            for target, where in includes_of.get(rel, ()):
                top = target.split("/")[0]
                if top not in folders:
                    problems.append(f"{where}  (built into {t}, whose links reach nothing of {top}/)")
    return problems


def main(argv):
    if len(argv) != 3:
        print("usage: links.py SOURCE_TREE BUILD_FOLDER/links.tsv")
        return 2
    problems = check(argv[1], argv[2])
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} link(s) break the floors: " + " < ".join(", ".join(f) for f in floors.FLOORS))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
