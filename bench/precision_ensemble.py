#!/usr/bin/python3
"""The fast mode against the exact one over long runs, as ensembles.

The flow is chaotic: a change in the last digits of the step size alone moves
a long run's free frames and running means far apart. So R exact runs and R
double-precision runs, whose step sizes differ in the last digits, are set
side by side: for the free frames at the end and the running mean of Vx at
four axis points 0.1 to 0.4 m in front of the end face, the double ensemble's
average should lie within the exact ensemble's range.

Usage: bench/precision_ensemble.py [BUILD_DIR] [STEPS] [RUNS] [extra options...]
(defaults: build, 1000 steps, 5 runs). Prints a table and exits 1 when an
average lies outside the other ensemble's range.
"""
import json
import statistics
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

build = sys.argv[1] if len(sys.argv) > 1 else "build"
steps = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
extra = sys.argv[4:]
batch = f"{build}/app/tarvelon-batch"
# The end face lies at x = L/2 = 0.5 m with the default tube length.
points = [f"{0.5 + d:.1f},0,0" for d in (0.1, 0.2, 0.3, 0.4)]


def step_size(r):
    # 0.04, 0.04000000000001, 0.04000000000002, ...: the last digits only.
    return f"0.04{'0' * 11}{r}" if r else "0.04"


def run(precision, r):
    args = [batch, "--precision", precision, "--steps", str(steps), "--dt", step_size(r),
            "--threads", "1", "--json", *extra]
    for p in points:
        args += ["--avg-point", p]
    done = subprocess.run(args, capture_output=True, text=True, check=True)
    state = json.loads(done.stdout)
    return [len(state["FreeFrames"])] + [float(m[0]) for m in state["avg"]["means"]]


names = ["free frames"] + [f"mean Vx at x = {p.split(',')[0]}" for p in points]
with ThreadPoolExecutor(max_workers=2) as pool:
    exact = list(pool.map(lambda r: run("exact", r), range(runs)))
    fast = list(pool.map(lambda r: run("double", r), range(runs)))

print(f"{runs} runs each, {steps} steps, step sizes 0.04 + k·1e-14 (k = 0..{runs - 1})")
print(f"{'figure':<22} {'exact min':>12} {'exact max':>12} {'exact mean':>12} "
      f"{'double min':>12} {'double max':>12} {'double mean':>12}  inside")
ok = True
for i, name in enumerate(names):
    e = [row[i] for row in exact]
    d = [row[i] for row in fast]
    inside = min(e) <= statistics.mean(d) <= max(e)
    ok = ok and inside
    print(f"{name:<22} {min(e):>12.5g} {max(e):>12.5g} {statistics.mean(e):>12.5g} "
          f"{min(d):>12.5g} {max(d):>12.5g} {statistics.mean(d):>12.5g}  {'yes' if inside else 'NO'}")
sys.exit(0 if ok else 1)
