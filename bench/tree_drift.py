#!/usr/bin/python3
"""How far the tree mode drifts from the double mode over a few steps.

From one checkpoint, K steps are taken in the double mode and in the tree
mode at each tolerance, and the free frames' points 0 compared frame by frame:
the largest and the median distance between the two modes' points 0 (m).
The cut-off and the wall's slides are discontinuous, so a frame that crosses
one in one mode and not in the other moves apart at once: this is a figure,
not a bound. Frames are compared by their place in the list while the two
modes keep the same count.

Usage: bench/tree_drift.py BUILD_DIR CHECKPOINT [STEPS...]
(default steps: 1 2 5 10 20). Prints a table.
"""
import json
import math
import os
import statistics
import subprocess
import sys
import tempfile

build = sys.argv[1]
state = sys.argv[2]
steps = [int(s) for s in sys.argv[3:]] or [1, 2, 5, 10, 20]
batch = f"{build}/app/tarvelon-batch"
tolerances = ["1e-4", "1e-6", "1e-8"]


def points(path):
    with open(path, encoding="utf-8") as f:
        frames = json.load(f)["state"]["FreeFrames"]
    out = []
    for frame in frames:
        x, y, z = (frame["ring"][:3] if "ring" in frame else frame["ribs"][0][0])
        out.append((float(x), math.hypot(float(y), float(z))))
    return out


def run(tmp, k, mode, tolerance=None):
    out = os.path.join(tmp, f"{mode}-{tolerance}-{k}.json")
    cmd = [batch, "--resume", state, "--steps", str(k), "--precision", mode, "--threads", "2",
           "--save-state", out]
    if tolerance:
        cmd += ["--tree-tolerance", tolerance]
    subprocess.run(cmd, check=True, capture_output=True)
    return points(out)


start = points(state)
print(f"from {state}: {len(start)} free frames")
print(f"{'steps':>5} {'tolerance':>9} {'frames double/tree':>18} "
      f"{'largest drift':>14} {'median drift':>13}")
with tempfile.TemporaryDirectory() as tmp:
    for k in steps:
        double = run(tmp, k, "double")
        for tol in tolerances:
            tree = run(tmp, k, "tree", tol)
            counts = f"{len(double)}/{len(tree)}"
            if len(tree) != len(double):
                print(f"{k:>5} {tol:>9} {counts:>18}  (the counts differ: not compared)")
                continue
            drift = [math.dist(a, b) for a, b in zip(double, tree)]
            largest = max(drift) if drift else 0
            print(f"{k:>5} {tol:>9} {counts:>18} {largest:>14.3e} "
                  f"{statistics.median(drift) if drift else 0:>13.3e}")
