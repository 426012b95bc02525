#!/usr/bin/python3
"""The time-averaged speed on the axis in front of the suction tube, with and
without the supply-air ring, with its standard error, as a figure.

    PYTHONPATH=build/python /usr/bin/python3 examples/centreline_ring.py \
        --steps 3000 --average-from 40 --out centreline.png

Each case runs from rest; from T0 on the model averages |V| at the axis
points after every step. The error bar is the standard error of the time
mean by batch means; where the run cannot give one yet (too few
uncorrelated batches: run longer) the table shows "—" and the figure draws
the mean without a bar. The band is the spread over time (± one standard
deviation of the samples), which says how much the speed swings as the rings
pass, not how well the mean is known.
"""

import argparse
import sys
import time

import numpy as np

import tarvelon


def averaged_centreline(case, steps, t0, points, precision):
    model = tarvelon.Model(case, precision=precision, average_from=t0,
                           centreline=(0, points[0], points[1]))
    model.step(steps)
    table = model.centreline(0, points[0], points[1])
    return model, table


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--steps", type=int, default=3000, help="time steps a case")
    parser.add_argument("--average-from", type=float, default=40.0, help="T0, s")
    parser.add_argument("--x1", type=float, default=0.6, help="farthest axis point, m")
    parser.add_argument("--points", type=int, default=13, help="axis points")
    parser.add_argument("--precision", default="exact", help="exact, double or tree")
    parser.add_argument("--out", default="centreline.png", help="the figure (PNG)")
    args = parser.parse_args()

    cases = {
        "with the ring": tarvelon.Case(HasInflow=True),
        "without the ring": tarvelon.Case(HasInflow=False),
    }
    tables = {}
    for name, case in cases.items():
        start = time.perf_counter()
        model, table = averaged_centreline(case, args.steps, args.average_from,
                                           (args.x1, args.points), args.precision)
        tables[name] = table
        print(f"{name}: {args.steps} steps to t = {float(model.time):g} s, "
              f"{len(model.free_frames['x'])} free frames, "
              f"{table['averages']['samples']} samples from t = {args.average_from:g} s, "
              f"{model.precision}, {time.perf_counter() - start:.1f} s")

    print()
    print(f"{'x, m':>6} {'x/D':>5} | " +
          " | ".join(f"{name + ': mean |V| ± se, m/s':>34}" for name in tables) +
          f" | {'Dalla Valle, m/s':>16}")
    first = next(iter(tables.values()))
    for i, x in enumerate(first["x"]):
        cells = []
        for table in tables.values():
            mean = table["averages"]["mean_speed"][i]
            se = table["averages"]["se_speed"][i]
            cells.append(f"{float(mean):>18.4f} ± " +
                         (f"{float(se):<13.4f}" if np.isfinite(se) else f"{'—':<13}"))
        print(f"{float(x):>6.3f} {float(first['x_over_d'][i]):>5.2f} | " + " | ".join(cells) +
              f" | {float(first['dalla_valle_plain'][i]):>16.4f}")

    try:
        import matplotlib
    except ImportError:
        print("\nno figure: matplotlib is not installed (python3-matplotlib)")
        sys.exit(77)
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(figsize=(7, 4.5))
    for name, table in tables.items():
        a = table["averages"]
        x = table["x"].astype(float)
        mean = a["mean_speed"].astype(float)
        std = a["std_speed"].astype(float)
        se = a["se_speed"].astype(float)
        known = np.isfinite(se)
        (line,) = axes.plot(x, mean, marker="o", label=f"{name}: time mean ± se")
        if known.any():
            axes.errorbar(x[known], mean[known], yerr=se[known], fmt="none", capsize=3,
                          color=line.get_color())
        axes.fill_between(x, mean - std, mean + std, alpha=0.15, color=line.get_color())
    axes.plot(first["x"].astype(float), first["dalla_valle_plain"].astype(float), "k--",
              label="Dalla Valle, plain opening")
    axes.set_xlabel("distance from the end face x, m")
    axes.set_ylabel("mean speed on the axis, m/s")
    axes.set_title(f"time mean from t = {args.average_from:g} s ({first['precision']}); "
                   "band: ± std over time", fontsize=10)
    axes.legend()
    figure.tight_layout()
    figure.savefig(args.out, dpi=120)
    print(f"\nfigure: {args.out}")


if __name__ == "__main__":
    main()
