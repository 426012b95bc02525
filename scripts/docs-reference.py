#!/usr/bin/env python3
"""Writes the manual's reference of the programs' options from their --help.

  docs-reference.py --bin DIR [--check] OUT.md

DIR holds tarvelon-batch, tarvelon-mpi and tarvelon as built. With --check
nothing is written: the page OUT.md must be what the programs say now (exit 1
with the first difference otherwise), the same way the man pages follow
--help.
"""

import argparse
import difflib
import os
import re
import subprocess
import sys
from pathlib import Path

PAGES = [
    ("tarvelon", ["--help"], "The window. It takes a case or checkpoint file to open."),
    ("tarvelon-batch", ["--help"], "One run, or a convergence study, without a window."),
    ("tarvelon-batch", ["--sweep", "FILE", "--help"], "A parameter sweep: `--sweep FILE`."),
    ("tarvelon-mpi", ["--help"], "A run or a sweep on many MPI processes."),
]


def help_text(bindir, program, args):
    env = dict(os.environ, TARVELON_LANG="en", LC_ALL="C.UTF-8")
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "LANG", "LANGUAGE"):
        env.pop(name, None)
    r = subprocess.run([str(Path(bindir) / program), *args], capture_output=True, text=True,
                       env=env, timeout=60)
    if r.returncode != 0:
        raise SystemExit(f"{program} {' '.join(args)} exited {r.returncode}: {r.stderr}")
    return r.stdout


def cell(text):
    return text.replace("|", "\\|").strip()


def options_table(text):
    """CLI11's help as a table: each option's line and its description, which
    may go on over the lines below it or start on the next line."""
    intro, rows, after = [], [], []
    lines = text.splitlines()
    i = 0
    while i < len(lines) and not lines[i].startswith("Options:"):
        intro.append(lines[i])
        i += 1
    i += 1
    while i < len(lines):
        line = lines[i]
        m = re.match(r"^  (-\S.*?)(?:\s{2,}(\S.*))?$", line)
        if m:
            name, desc = m.group(1).strip(), [m.group(2) or ""]
            i += 1
            while i < len(lines) and re.match(r"^\s{6,}\S", lines[i]) and \
                    not re.match(r"^  -", lines[i]):
                desc.append(lines[i].strip())
                i += 1
            rows.append((name, " ".join(d for d in desc if d)))
            continue
        if line.strip():
            after.append(line)
        elif after:
            after.append("")
        i += 1
    return intro, rows, after


def page(bindir):
    out = ["# Options of the programs", "",
           "Generated from each program's `--help` by `scripts/docs-reference.py`; the test",
           "`docs.reference` checks that it still matches the programs.", ""]
    for program, args, summary in PAGES:
        title = " ".join([program] + [a for a in args if a != "--help"])
        out += [f"## {title}", "", summary, ""]
        intro, rows, after = options_table(help_text(bindir, program, args))
        paragraph = []
        for line in intro + [""]:
            if line.startswith("Usage:"):
                out += ["```text", line, "```", ""]
            elif line.strip():
                paragraph.append(line.strip())
            elif paragraph:
                out += [" ".join(paragraph), ""]
                paragraph = []
        out += ["| option | what it does |", "|---|---|"]
        out += [f"| `{cell(name)}` | {cell(desc)} |" for name, desc in rows]
        out.append("")
        if after:
            out += ["```text", *[line.rstrip() for line in after], "```", ""]
    while out and not out[-1]:
        out.pop()
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--check", action="store_true")
    parser.add_argument("out", type=Path)
    a = parser.parse_args()
    text = page(a.bin)
    if not a.check:
        a.out.parent.mkdir(parents=True, exist_ok=True)
        a.out.write_text(text, encoding="utf-8")
        return 0
    old = a.out.read_text(encoding="utf-8") if a.out.exists() else ""
    if old == text:
        print(f"docs-reference: {a.out} matches the programs")
        return 0
    diff = difflib.unified_diff(old.splitlines(), text.splitlines(), str(a.out), "--help",
                                lineterm="", n=1)
    print("\n".join(list(diff)[:40]), file=sys.stderr)
    print(f"docs-reference: {a.out} differs from the programs' --help: run "
          f"scripts/docs-reference.py --bin BUILD/app {a.out}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
