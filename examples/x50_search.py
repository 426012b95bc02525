#!/usr/bin/python3
"""A search of the supply speed that gives the largest X50 at a given
external stream, as a table.

    PYTHONPATH=build/python /usr/bin/python3 examples/x50_search.py \
        --stream 0.25 --speeds 0,0.5,1,1.5 --steps 800

X50 is the distance in front of the end face from which half the tracers
released there are drawn in. For each supply speed (0: the ring closed) one
run releases tracers on the axis at distances from X0 to X1 every step and
fits X50 to the fates of those that were captured or escaped; the speed with
the largest X50 is the answer. Each run is one member of a chaotic flow:
read the interval of X50 before the ranking, and run repeats (a sweep's
"repeat") before trusting a small difference.
"""

import argparse
import time

import tarvelon


def x50_at(speed, args):
    values = {"StreamSpeed": args.stream, "HasInflow": speed > 0}
    if speed > 0:
        values["InflowSpeed"] = speed
    case = tarvelon.Case(**values)
    tracers = {"source": "point:0.1", "rate": args.tracers, "from": args.release_from,
               "time_limit": args.time_limit, "distances": (args.x0, args.x1, args.distances)}
    model = tarvelon.Model(case, precision=args.precision, tracers=tracers)
    model.step(args.steps)
    return model, model.capture()


def cell(value, digits=3):
    return f"{float(value):.{digits}f}" if value is not None else "—"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--stream", type=float, default=0.25, help="external stream, m/s")
    parser.add_argument("--speeds", default="0,0.5,1,1.5",
                        help="supply speeds to try, m/s (0: no ring)")
    parser.add_argument("--steps", type=int, default=800, help="time steps a run")
    parser.add_argument("--tracers", type=int, default=3, help="tracers a distance a step")
    parser.add_argument("--release-from", type=float, default=4.0, help="first release, s")
    parser.add_argument("--time-limit", type=float, default=6.0,
                        help="age at which a tracer still out counts as escaped, s")
    parser.add_argument("--x0", type=float, default=0.05, help="nearest distance, m")
    parser.add_argument("--x1", type=float, default=0.5, help="farthest distance, m")
    parser.add_argument("--distances", type=int, default=8, help="release distances")
    parser.add_argument("--precision", default="double", help="exact, double or tree")
    args = parser.parse_args()

    rows = []
    print(f"external stream {args.stream:g} m/s, {args.steps} steps a run, "
          f"{args.tracers} tracers a distance a step at {args.distances} distances "
          f"from {args.x0:g} to {args.x1:g} m")
    print(f"{'supply, m/s':>11} {'released':>9} {'captured':>9} {'escaped':>8} "
          f"{'eta':>6} {'X50, m':>7} {'95 % interval, m':>17} {'run, s':>7}")
    for speed in (float(s) for s in args.speeds.split(",")):
        start = time.perf_counter()
        model, capture = x50_at(speed, args)
        fit = capture["x50"]
        rows.append((speed, fit))
        interval = f"{cell(fit['low'])}..{cell(fit['high'])}" if fit else "—"
        print(f"{speed:>11g} {capture['all']['released']:>9} {capture['all']['captured']:>9} "
              f"{capture['all']['escaped']:>8} {cell(capture['all']['eta'], 2):>6} "
              f"{cell(fit['x50'] if fit else None):>7} {interval:>17} "
              f"{time.perf_counter() - start:>7.1f}")
    found = [(fit["x50"], speed) for speed, fit in rows if fit]
    if found:
        x50, speed = max(found)
        print(f"largest X50: {float(x50):.3f} m at a supply speed of {speed:g} m/s "
              f"({model.precision}; of the {len(found)} speeds out of {len(rows)} whose "
              f"tracers gave an X50)")
    else:
        print("no X50 yet: too few tracers have been captured or escaped (more steps)")


if __name__ == "__main__":
    main()
