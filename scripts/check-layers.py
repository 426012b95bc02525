#!/usr/bin/env python3
"""The rooms without Qt include only downwards, and nothing is left in the old places.

Fails (exit 1, one line a fault) when
  - a file of core/, model/, io/, analysis/, run/ or batch/ includes the header of
    a room above its own (the order: core <- model <- io <- analysis <- run <- batch);
  - one of them includes a window's header or a Qt header (batch may include the
    picture's, ui/picture, and Qt's, to draw --field-png);
  - any C++ file of the repository includes "tarvelon/tools/...", a header of
    the folder the rooms io/, analysis/ and run/ replaced;
  - a source or header lies in tools/, or in app/ besides the programs' mains.

  check-layers.py [ROOT]   ROOT: the repository (default: this script's parent's parent)
"""
import os
import re
import sys

ORDER = ("core", "model", "io", "analysis", "run", "batch")
RANK = {room: i for i, room in enumerate(ORDER)}
# What a room may include besides the rooms at or below it.
ALSO = {"batch": {"picture"}}
QT_ALLOWED = {"batch"}
MAINS = {"main.cpp", "batch.cpp", "mpi.cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
SOURCE = (".cpp", ".h", ".hpp", ".cc", ".inc")
SKIPPED = {".git", "build", ".cache"}


def sources(root, folder):
    for base, dirs, files in os.walk(os.path.join(root, folder)):
        dirs[:] = [d for d in dirs if d not in SKIPPED and not d.startswith("build")]
        for name in sorted(files):
            if name.endswith(SOURCE):
                yield os.path.join(base, name)


def faults(root):
    found = []
    for room in ORDER:
        for path in sources(root, room):
            text = open(path, encoding="utf-8", errors="replace").read()
            where = os.path.relpath(path, root)
            for bracket, header in INCLUDE.findall(text):
                if bracket == "<" and re.match(r"Q[A-Za-z]*(/|$)", header):
                    if room in QT_ALLOWED:
                        continue
                    found.append(f"{where}: includes the Qt header <{header}>")
                    continue
                m = re.match(r"tarvelon/(\w+)/", header)
                if bracket != '"' or not m:
                    continue
                other = m.group(1)
                if other in RANK:
                    if RANK[other] > RANK[room]:
                        found.append(f"{where}: {room} includes {header}, a room above it")
                elif other != "tools" and other not in ALSO.get(room, set()):
                    found.append(f"{where}: {room} includes {header}, a window's header")
    for path in sources(root, "."):
        where = os.path.relpath(path, root)
        if where.split(os.sep)[0] in SKIPPED or where.startswith("build"):
            continue
        text = open(path, encoding="utf-8", errors="replace").read()
        for _, header in INCLUDE.findall(text):
            if header.startswith("tarvelon/tools/"):
                found.append(f"{where}: includes {header}: tools/ is now io/, analysis/ and run/")
        parts = where.split(os.sep)
        if parts[0] == "tools" or (parts[0] == "app" and parts[-1] not in MAINS):
            found.append(f"{where}: app/ holds only the programs' mains and tools/ is gone: "
                         "its place is a room's src/ or include/")
    return found


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = faults(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
