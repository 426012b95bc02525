#!/usr/bin/python3
"""Two evaluation modes over long runs, as ensembles.

The flow is chaotic: a change in the last digits of the step size alone moves
a long run's free frames and running means far apart. So R runs in one mode
and R runs in another, whose step sizes differ in the last digits, are set
side by side. For the free frames at the end and the running mean of Vx at
four axis points 0.1 to 0.4 m in front of the end face the script prints each
ensemble's range and mean, whether the second ensemble's mean lies within the
first one's range, and the two-sided Mann-Whitney rank test's p, as
`tarvelon-batch --compare` works it out (exact for 40 runs or fewer together
without ties).

Usage: bench/precision_ensemble.py [BUILD_DIR] [STEPS] [RUNS] [--modes A,B]
                                   [--alpha P] [extra options...]
(defaults: build, 1000 steps, 5 runs, --modes exact,double, --alpha 0.01).
Extra options go to every run, e.g. --set TubeSpeed=1 or --tree-tolerance
1e-8 (given to the tree runs only). Exits 1 when a figure's p is at most
alpha; with fewer than 8 runs a mode, when a mean lies outside the other
ensemble's range instead (the rank test says little with so few).
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

positional = []
modes = ["exact", "double"]
alpha = 0.01
extra = []
tree_extra = []
args = sys.argv[1:]
i = 0
while i < len(args):
    a = args[i]
    if a == "--modes":
        modes = args[i + 1].split(",")
        i += 2
    elif a == "--alpha":
        alpha = float(args[i + 1])
        i += 2
    elif a == "--tree-tolerance":
        tree_extra += [a, args[i + 1]]
        i += 2
    elif a.startswith("--"):
        extra.append(a)
        if i + 1 < len(args) and not args[i + 1].startswith("--"):
            extra.append(args[i + 1])
            i += 1
        i += 1
    elif len(positional) < 3:
        positional.append(a)
        i += 1
    else:
        extra.append(a)
        i += 1
if len(modes) != 2:
    sys.exit("--modes takes two modes, e.g. double,tree")
build = positional[0] if len(positional) > 0 else "build"
steps = int(positional[1]) if len(positional) > 1 else 1000
runs = int(positional[2]) if len(positional) > 2 else 5
batch = f"{build}/app/tarvelon-batch"
# The end face lies at x = L/2 = 0.5 m with the default tube length.
points = [f"{0.5 + d:.1f},0,0" for d in (0.1, 0.2, 0.3, 0.4)]


def step_size(r):
    # 0.04, 0.04000000000001, 0.04000000000002, ...: the last digits only.
    return f"0.04{'0' * (12 - len(str(r)))}{r}" if r else "0.04"


def run(precision, r):
    cmd = [batch, "--precision", precision, "--steps", str(steps), "--dt", step_size(r),
           "--threads", "1", "--json", *extra]
    if precision == "tree":
        cmd += tree_extra
    for p in points:
        cmd += ["--avg-point", p]
    start = time.monotonic()
    done = subprocess.run(cmd, capture_output=True, text=True, check=True)
    seconds = time.monotonic() - start
    state = json.loads(done.stdout)
    return [len(state["FreeFrames"])] + [float(m[0]) for m in state["avg"]["means"]], seconds


def rank_tests(names, first, second):
    """The two-sided Mann-Whitney p of each figure, from tarvelon-batch --compare
    (exact for 40 runs or fewer together without ties)."""
    header = "case,repeat,id," + ",".join(n.replace(" ", "_").replace(",", "") for n in names)
    with tempfile.TemporaryDirectory() as tmp:
        for label, rows in (("a", first), ("b", second)):
            os.mkdir(os.path.join(tmp, label))
            with open(os.path.join(tmp, label, "runs.csv"), "w", encoding="utf-8") as f:
                f.write(header + "\n")
                for k, row in enumerate(rows):
                    f.write(f"1,{k},run{k}," + ",".join(repr(float(v)) for v in row) + "\n")
        done = subprocess.run([batch, "--compare", os.path.join(tmp, "a"), os.path.join(tmp, "b")],
                              capture_output=True, text=True, check=True)
    lines = [line.split(",") for line in done.stdout.strip().splitlines()[1:]]
    return [float(cells[7]) for cells in lines]


names = ["free frames"] + [f"mean Vx at x = {p.split(',')[0]}" for p in points]
started = time.monotonic()
with ThreadPoolExecutor(max_workers=2) as pool:
    first = list(pool.map(lambda r: run(modes[0], r), range(runs)))
    second = list(pool.map(lambda r: run(modes[1], r), range(runs)))
a_rows = [row for row, _ in first]
b_rows = [row for row, _ in second]
a_name, b_name = modes

print(f"{runs} runs each, {steps} steps, step sizes 0.04 + k·1e-14 (k = 0..{runs - 1}), "
      f"options: {' '.join(extra + tree_extra) or 'none'}")
print(f"mean run time, 1 thread: {a_name} {statistics.mean(s for _, s in first):.1f} s, "
      f"{b_name} {statistics.mean(s for _, s in second):.1f} s "
      f"(all runs, 2 at a time: {time.monotonic() - started:.0f} s)")
print(f"{'figure':<22} {a_name + ' min':>12} {a_name + ' max':>12} {a_name + ' mean':>12} "
      f"{b_name + ' min':>12} {b_name + ' max':>12} {b_name + ' mean':>12}  inside  rank test p")
ok = True
ps = rank_tests(names, a_rows, b_rows)
for i, name in enumerate(names):
    e = [row[i] for row in a_rows]
    d = [row[i] for row in b_rows]
    inside = min(e) <= statistics.mean(d) <= max(e)
    p = ps[i]
    ok = ok and (p > alpha if runs >= 8 else inside)
    print(f"{name:<22} {min(e):>12.5g} {max(e):>12.5g} {statistics.mean(e):>12.5g} "
          f"{min(d):>12.5g} {max(d):>12.5g} {statistics.mean(d):>12.5g}  "
          f"{'yes' if inside else 'NO':>6}  {p:.3f}")
sys.exit(0 if ok else 1)
