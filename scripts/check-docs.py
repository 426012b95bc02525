#!/usr/bin/env python3
"""Checks the manual and the README against the programs they describe.

  check-docs.py links FILE...
      every relative link and image of the pages leads to a file that exists,
      and every #anchor to a heading of its page;
  check-docs.py options --batch PROGRAM --mpi PROGRAM [--window PROGRAM] FILE...
      every --option that a command of a code block gives to tarvelon-batch,
      tarvelon-mpi or tarvelon is one that program's --help lists;
  check-docs.py run --bin DIR [--workdir DIR] FILE...
      runs each code block marked runnable and expects it to exit 0;
  check-docs.py parameters --batch PROGRAM PAGE
      the parameters' page has a row for every parameter of the program, by
      its name, with the default the program writes into a case file, and no
      row for a parameter the program does not have.
A FILE that is a folder stands for every .md file under it.

A runnable block is a ```sh fence right after the comment
    <!-- runnable -->
or, with words of the command replaced for the test (a long run made short),
    <!-- runnable: --steps 4000 => --steps 8; --repeats 4 => --repeats 2 -->
The blocks of one page run in order in one scratch folder, so a later block
may read what an earlier one wrote; DIR of --bin comes first on PATH, and the
folder "build" there is the build tree that holds DIR (so build/app/... works).
"""

import argparse
import json
import os
import re
import resource
import shlex
import subprocess
import sys
import tempfile
import time
import unicodedata
from pathlib import Path

FENCE = re.compile(r"^(\s*)(```+|~~~+)\s*([\w+-]*)")
RUNNABLE = re.compile(r"<!--\s*runnable(?::(.*?))?\s*-->")
LINK = re.compile(r"!?\[(?:[^\]\[]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
PROGRAMS = ("tarvelon-batch", "tarvelon-mpi", "tarvelon")


def blocks(text):
    """Yields (line number, language, code, runnable marker or None) for each
    fenced block."""
    lines = text.splitlines()
    i = 0
    marker = None
    while i < len(lines):
        m = RUNNABLE.search(lines[i])
        if m and lines[i].strip().startswith("<!--"):
            marker = m.group(1) or ""
            i += 1
            continue
        f = FENCE.match(lines[i])
        if not f:
            if lines[i].strip():
                marker = None
            i += 1
            continue
        fence, lang, start = f.group(2), f.group(3), i + 1
        body = []
        i += 1
        while i < len(lines) and not lines[i].strip().startswith(fence):
            body.append(lines[i])
            i += 1
        yield start, lang, "\n".join(body), marker
        marker = None
        i += 1


def prose(text, code_spans=False):
    """The page without its fenced blocks and, unless code_spans, without its
    inline code (links inside code are no links; a heading's code is part of
    its anchor)."""
    out, inside, fence = [], False, ""
    for line in text.splitlines():
        f = FENCE.match(line)
        if f and (not inside or line.strip().startswith(fence)):
            inside, fence = (not inside), f.group(2)
            out.append("")
            continue
        out.append("" if inside else line if code_spans else re.sub(r"`[^`]*`", "", line))
    return out


def slugs(title):
    """The anchors a heading may have: GitHub's and the manual's (Markdown's
    toc with unicode slugs)."""
    plain = re.sub(r"[`*_]", "", re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", title)).strip().lower()
    github = re.sub(r"[^\w\- ]", "", plain, flags=re.UNICODE).replace(" ", "-")
    value = unicodedata.normalize("NFKC", plain)
    manual = re.sub(r"[-\s]+", "-", re.sub(r"[^\w\s-]", "", value, flags=re.UNICODE)).strip("-")
    return {github, manual}


def anchors(path, cache={}):
    if path not in cache:
        found = set()
        for line in prose(path.read_text(encoding="utf-8"), code_spans=True):
            m = HEADING.match(line)
            if m:
                found |= slugs(m.group(2))
        cache[path] = found
    return cache[path]


def check_links(files):
    errors = []
    for page in files:
        for n, line in enumerate(prose(page.read_text(encoding="utf-8")), 1):
            for target in LINK.findall(line):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue  # an address outside the manual
                path, _, anchor = target.partition("#")
                dest = (page.parent / path).resolve() if path else page
                if not dest.exists():
                    errors.append(f"{page}:{n}: no such file: {path}")
                elif anchor and dest.suffix == ".md" and anchor not in anchors(dest):
                    errors.append(f"{page}:{n}: no heading #{anchor} in {dest.name}")
    return errors


def commands(code):
    """Each command of a shell block as its words, continuation lines joined."""
    joined = re.sub(r"\\\n", " ", code)
    for line in joined.splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        for part in re.split(r"\s*(?:&&|\|\||;|\|)\s*", line):
            try:
                words = shlex.split(part, comments=True)
            except ValueError:
                continue
            if words:
                yield words


def help_options(program, *extra):
    env = dict(os.environ, TARVELON_LANG="en")
    env.pop("DISPLAY", None)
    options = set()
    for args in [["--help"], *extra]:
        out = subprocess.run([program, *args], capture_output=True, text=True, env=env,
                             timeout=60).stdout
        options |= set(re.findall(r"(?<![\w-])(--[a-z][a-z0-9-]*)", out))
    return options


def check_options(files, programs):
    known = {
        "tarvelon-batch": help_options(programs["tarvelon-batch"],
                                       ["--sweep", "x.json", "--help"]),
        "tarvelon-mpi": help_options(programs["tarvelon-mpi"]),
    }
    if programs["tarvelon"]:
        known["tarvelon"] = help_options(programs["tarvelon"])
    errors = []
    for page in files:
        for start, lang, code, _ in blocks(page.read_text(encoding="utf-8")):
            if lang not in ("sh", "bash", "console", "shell", ""):
                continue
            for words in commands(code):
                for i, word in enumerate(words):
                    name = os.path.basename(word)
                    if name not in PROGRAMS or (i > 0 and words[i - 1] in ("apt", "install")):
                        continue
                    if name not in known:
                        continue
                    for arg in words[i + 1:]:
                        option = arg.split("=", 1)[0]
                        if re.fullmatch(r"--[a-z][a-z0-9-]*", option) and \
                                option not in known[name]:
                            errors.append(f"{page}:{start}: {name} has no option {option}")
                    break
    return errors


def replaced(code, marker):
    for rule in filter(None, (r.strip() for r in marker.split(";"))):
        old, sep, new = rule.partition("=>")
        if not sep or old.strip() not in code:
            raise SystemExit(f"runnable marker: '{old.strip()}' is not in the block")
        code = code.replace(old.strip(), new.strip())
    return code


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_blocks(files, bindir, workdir):
    errors = []
    env = dict(os.environ)
    env["PATH"] = f"{bindir}{os.pathsep}{env.get('PATH', '')}"
    env.pop("DISPLAY", None)
    # The blocks are small runs and the test shares the machine with the rest
    # of the suite: one thread a run, not spinning while it waits (the results
    # do not depend on it). On a loaded machine spinning threads made the same
    # blocks several times slower.
    env.setdefault("OMP_NUM_THREADS", "1")
    env.setdefault("OMP_WAIT_POLICY", "passive")
    total = 0
    started = time.monotonic()
    for page in files:
        runnable = [(s, c, m) for s, lang, c, m in blocks(page.read_text(encoding="utf-8"))
                    if m is not None]
        if not runnable:
            continue
        with tempfile.TemporaryDirectory(dir=workdir) as scratch:
            # The pages name the programs as the build tree has them.
            os.symlink(Path(bindir).resolve().parent, Path(scratch) / "build")
            for start, code, marker in runnable:
                total += 1
                script = "set -euo pipefail\n" + replaced(code, marker)
                begun, cpu = time.monotonic(), children_cpu()
                r = subprocess.run(["bash", "-c", script], cwd=scratch, env=env,
                                   capture_output=True, text=True, timeout=600)
                print(f"{page}:{start}: {time.monotonic() - begun:.1f} s "
                      f"({children_cpu() - cpu:.1f} s of CPU)", flush=True)
                if r.returncode != 0:
                    errors.append(f"{page}:{start}: exit {r.returncode}\n{r.stdout[-2000:]}"
                                  f"{r.stderr[-2000:]}")
    print(f"check-docs: {total} runnable blocks in {time.monotonic() - started:.1f} s")
    if total == 0:
        errors.append("no runnable block in the pages")
    return errors


def check_parameters(page, program):
    """The first table of the page whose first column is `Name`, against
    the parameters of a case file the program writes with its defaults."""
    with tempfile.TemporaryDirectory() as scratch:
        case = Path(scratch) / "case.json"
        subprocess.run([program, "--save-case", str(case)], capture_output=True, check=True,
                       timeout=60)
        defaults = json.loads(case.read_text(encoding="utf-8"))["parameters"]
    rows = {}
    for n, line in enumerate(page.read_text(encoding="utf-8").splitlines(), 1):
        m = re.match(r"^\|\s*`(\w+)`\s*\|(?:[^|]*\|){1}\s*([^|]*?)\s*\|", line)
        if m:
            rows[m.group(1)] = (n, m.group(2))
    errors = []
    for name, value in defaults.items():
        if name not in rows:
            errors.append(f"{page}: no row for the parameter {name}")
            continue
        n, text = rows[name]
        text = text.replace("\u2212", "-")
        same = text == str(value).lower() if isinstance(value, bool) else \
            re.fullmatch(r"-?[\d.]+(e-?\d+)?", text) and float(text) == float(value)
        if not same:
            errors.append(f"{page}:{n}: {name}: the default is {value}, the page says {text}")
    for name, (n, _) in rows.items():
        if name not in defaults:
            errors.append(f"{page}:{n}: {name} is not a parameter of the program")
    return errors


def pages(paths):
    """The pages named, a folder standing for every .md file under it."""
    out = []
    for p in paths:
        out += sorted(p.rglob("*.md")) if p.is_dir() else [p]
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="what", required=True)
    links = sub.add_parser("links")
    links.add_argument("files", nargs="+", type=Path)
    options = sub.add_parser("options")
    options.add_argument("--batch", required=True)
    options.add_argument("--mpi", required=True)
    options.add_argument("--window", help="the window's program, where it was built")
    options.add_argument("files", nargs="+", type=Path)
    run = sub.add_parser("run")
    run.add_argument("--bin", required=True)
    run.add_argument("--workdir", default=None)
    run.add_argument("files", nargs="+", type=Path)
    params = sub.add_parser("parameters")
    params.add_argument("--batch", required=True)
    params.add_argument("files", nargs=1, type=Path)
    a = parser.parse_args()
    a.files = pages(a.files)
    if a.what == "links":
        errors = check_links(a.files)
    elif a.what == "options":
        errors = check_options(a.files, {"tarvelon-batch": a.batch, "tarvelon-mpi": a.mpi,
                                         "tarvelon": a.window})
    elif a.what == "parameters":
        errors = check_parameters(a.files[0], a.batch)
    else:
        errors = run_blocks(a.files, a.bin, a.workdir)
    for e in errors:
        print(e, file=sys.stderr)
    print(f"check-docs {a.what}: {len(a.files)} pages, {len(errors)} problems")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
