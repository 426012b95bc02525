#!/usr/bin/python3
"""Where the bore's flux goes while frames are shed: a run of the model in
Python, sampled every K steps.

Usage: PYTHONPATH=build/python bench/flux_budget.py LEVEL RING STEPS EVERY OUT.json [DROP]

LEVEL is the convergence study's level, RING 1 (the supply ring on) or 0,
STEPS and EVERY at level 0 (times 2^LEVEL). Each sample has the flux over the
nominal through every section of the bore midway between its rings (the flux
report's), and a census of the free frames: in the bore, in the wall's
material, within H of the bore's wall, and their circulation. Every frame that
goes (past the middle of the bore) is recorded with its last position and
circulation. DROP, in ring spacings of the level, sets DropDistance (the
frames go that far in front of the disk; default 0). The fast mode, one thread.
"""
import json
import sys
import time

import numpy as np
import tarvelon


def measure(level, ring, steps, every, drop=0):
    tarvelon.set_threads(1)
    case = tarvelon.Case(HasInflow=ring)
    if drop:
        spacing = float(case["TubeLength"]) / (int(case["CircleCount"]) << level)
        case = case.replace(DropDistance=drop * spacing)
    model = tarvelon.Model(case, precision="double", level=level)
    p = model.case.params
    L, R, Ro, H = (float(p[k]) for k in ("TubeLength", "TubeRadius", "TubeRadiusOuter", "H"))
    steps, every = steps << level, every << level
    rows, dropped = [], []
    previous = {}

    def census():
        f = model.free_frames
        x, r, g = (np.asarray(f[k], float) for k in ("x", "r", "gamma"))
        ids = list(zip(np.asarray(f["birth_step"]).tolist(), np.asarray(f["origin"]).tolist()))
        return x, r, g, ids

    def sample():
        flux = model.flux()
        x, r, g, _ = census()
        bore = (x < L / 2) & (r < R)
        rows.append({
            "step": model.step_number, "t": float(model.time),
            "x": np.asarray(flux["x"], float).tolist(),
            "q": np.asarray(flux["ratio"], float).tolist(),
            "free": len(x), "in_bore": int(bore.sum()),
            "in_wall": int(((np.abs(x) < L / 2) & (r > R) & (r < Ro)).sum()),
            "near_wall": int(((x < L / 2) & (np.abs(r - R) < H)).sum()),
            "near_disk": int((bore & (x < 2 * L / int(p["CircleCount"]))).sum()),
            "gamma_bore": float(g[bore].sum()),
        })

    def after_step(step, done, n):
        nonlocal previous
        x, r, g, ids = census()
        now = dict(zip(ids, zip(x.tolist(), r.tolist(), g.tolist())))
        dropped.extend([step] + list(v) for k, v in previous.items() if k not in now)
        previous = now
        if step % every == 0:
            sample()

    began = time.time()
    sample()
    model.step(steps, callback=after_step)
    return {"level": level, "ring": ring, "drop": float(p["DropDistance"]), "L": L, "R": R,
            "Ro": Ro, "H": H,
            "dt": float(model.dt), "rows": rows, "dropped": dropped,
            "seconds": time.time() - began}


if __name__ == "__main__":
    level, ring, steps, every = (int(v) for v in sys.argv[1:5])
    drop = float(sys.argv[6]) if len(sys.argv) > 6 else 0
    result = measure(level, ring == 1, steps, every, drop)
    with open(sys.argv[5], "w") as f:
        json.dump(result, f)
