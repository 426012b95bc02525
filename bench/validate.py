#!/usr/bin/python3
"""Makes docs/validation.md and its figures from the batch tool's own output.

Usage: bench/validate.py [--batch build/app/tarvelon-batch] [--mpi build/app/tarvelon-mpi]
                         [--out docs] [--work DIR] [--levels 5] [--repeats 4]
                         [--steps 250] [--ranks 4] [--cores 6-9] [--end-levels 5]
                         [--quick]

Everything on the page is computed here, by the tools of this checkout: the
axis speed before shedding against the classic estimates, the far field
against the frames' dipole, a long tube, the flux at three refinement levels,
the end corrections of a long thin-walled pipe, unflanged and flanged, against
their exact values, a convergence study of the default case with and without
the supply ring (value +- U95 for each figure; through tarvelon-mpi with
--ranks processes of one thread each, pinned to --cores), and the bore's flux
over time while frames are shed (bench/flux_budget.py, the Python module).
--work keeps the studies' runs and the other measurements, so a second call
goes on where the first stopped and reuses what is done. --quick runs small
studies and coarse levels (minutes) to check the script itself; the page says
which it was. Needs python3-matplotlib and python3-numpy (Debian's).
"""
import argparse
import csv
import datetime
import io
import json
import math
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import time

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
R = 0.2  # the default tube's bore radius
D = 2 * R
A = math.pi * R * R


def run(batch, args, cwd=None):
    done = subprocess.run([batch] + args, capture_output=True, text=True, cwd=cwd)
    if done.returncode != 0:
        sys.exit(f"{batch} {' '.join(args)} failed ({done.returncode}):\n{done.stderr}")
    return done.stdout


def centreline(batch, x0, x1, n, extra=()):
    text = run(batch, list(extra) + ["--centreline", f"{x0},{x1},{n}"])
    lines = [line for line in text.splitlines() if not line.startswith("#")]
    return [{k: (float(v) if v else None) for k, v in row.items()}
            for row in csv.DictReader(io.StringIO("\n".join(lines)))]


def flux(batch, extra=()):
    """The flux report: the sections' ratios, the front half's mean and range, the dipole."""
    text = run(batch, list(extra) + ["--report", "flux"])
    sections = []
    for line in text.splitlines():
        cells = line.split("; ")
        if len(cells) >= 4 and re.match(r"^-?[0-9.e+-]+$", cells[0]):
            sections.append((float(cells[0]), float(cells[2]), float(cells[3])))
    dipole = re.search(r"m = (\S+) м4/с, центр x_c = (\S+) м", text)
    return sections, float(dipole.group(1)), float(dipole.group(2))


def fletcher(x):
    alpha = x / math.sqrt(A)
    return 1 / (0.93 + 8.58 * alpha * alpha)


def plain(x):
    return A / (10 * x * x + A)


def figure(path, draw, size=(7, 4.2)):
    fig, ax = plt.subplots(figsize=size, dpi=100)
    draw(ax)
    ax.grid(True, alpha=0.3)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def near_field(batch, out, extra, name, title, q_ratio):
    rows = centreline(batch, 0, 1.5 * D, 31, extra)
    xd = [r["x_over_D"] for r in rows]
    model = [r["v_over_v0"] for r in rows]

    def draw(ax):
        # The classic estimates for the flux that actually enters, Q = q_ratio Q_nominal,
        # as bands of +-10 %.
        xs = [r["x"] for r in rows]
        for f, label, colour in [
            (lambda x: plain(x), "Dalla Valle, plain", "tab:orange"),
            (lambda x: plain(x) / 0.75, "Dalla Valle, flanged", "tab:green"),
            (fletcher, "Fletcher", "tab:purple"),
        ]:
            mid = [q_ratio * f(x) for x in xs]
            ax.fill_between(xd, [0.9 * v for v in mid], [1.1 * v for v in mid], color=colour,
                            alpha=0.25, label=label + " ±10 %")
        sink = [(q_ratio * A / (4 * math.pi * x * x)) if x > 0.15 * D else None for x in xs]
        flanged = [q_ratio * A / (2 * math.pi * (x * x + R * R)) for x in xs]
        ax.plot(xd, sink, "k:", label="point sink Q/(4πx²)")
        ax.plot(xd, flanged, "k--", label="flanged sink Q/(2π(x²+R²))")
        ax.plot(xd, model, "b-", lw=2, label="the model, step 0")
        ax.set_xlabel("x/D (from the end face)")
        ax.set_ylabel("V/V0 (V0 = |TubeSpeed|)")
        ax.set_ylim(0, 1.4)
        ax.set_title(title)
        ax.legend(fontsize=8)

    figure(os.path.join(out, name), draw)
    return rows


def far_field(batch, out, extra):
    _, m, xc = flux(batch, extra)
    rows = centreline(batch, 2 * D, 32 * D, 61, extra)
    xd = [r["x_over_D"] for r in rows]
    xs = [0.5 + r["x"] for r in rows]  # the axis point's x in the model (L/2 = 0.5)
    vx = [r["vx"] for r in rows]
    dipole = [m / (2 * math.pi * abs(x - xc) ** 3) for x in xs]
    q = A  # |TubeSpeed| = 1
    sink_ratio = [abs(v) * 4 * math.pi * (r["x"]) ** 2 / q for v, r in zip(vx, rows)]

    def draw(ax):
        ax.loglog(xd, [abs(v) for v in vx], "b-", lw=2, label="|vx|, the model, step 0")
        ax.loglog(xd, [abs(v) for v in dipole], "r--", label="|m| / (2π |x − x_c|³), the dipole")
        ax.loglog(xd, [q / (4 * math.pi * r["x"] ** 2) for r in rows], "k:",
                  label="Q_nom/(4πx²), a point sink")
        ax.set_xlabel("x/D (from the end face)")
        ax.set_ylabel("m/s")
        ax.set_title("Far field on the axis: a dipole, not a sink")
        ax.legend(fontsize=8)

    figure(os.path.join(out, "validation-far-field.png"), draw)
    pick = {}
    for target in (2, 4, 8, 16, 32):
        k = min(range(len(xd)), key=lambda i: abs(xd[i] - target))
        pick[target] = (vx[k], dipole[k], sink_ratio[k])
    return m, xc, pick


def level_flux(batch, levels):
    out = []
    for k in range(levels):
        extra = ["--precision", "double", "--set", f"CircleCount={12 << k}",
                 "--set", f"CircleRibsCount={16 << k}", "--set", f"H={0.02 / (1 << k)}"]
        sections, _, _ = flux(batch, extra)
        front = [s[1] for s in sections if 0 < s[0] < 0.5]
        out.append((k, len(sections), sum(front) / len(front), min(front), max(front),
                    min(s[1] for s in sections), max(s[1] for s in sections)))
    return out


# The end corrections of a long thin-walled pipe open at both ends, from the
# model's own axial speed at step 0: from far inside (depth d behind the end
# face, where the flow is uniform) to far outside, the integral of the speed
# less the depth, over the bore's speed; the tails added are those of the
# mouth's sink beyond the last point and of the back opening's source over
# the whole path, Q/(4 pi) (1/L - 1/(far + L)). The exact values are for a
# wall of no thickness (Levine and Schwinger 1948) and for an infinite flange.
END_UNFLANGED = 0.6133
END_FLANGED = 0.8216
END_THIN = (1.025, 1.05, 1.1, 1.2)  # TubeRadiusOuter / TubeRadius
END_FLANGES = (2, 3, 4)
END_FAR = 20.0  # metres in front of the end face: 100 a


def axis_nodes(depth, far):
    """Gauss-Legendre nodes (8 a panel) on the axis from -depth to far: panels
    of a/2 to 2 a in front of the face, then each 1.5 times the last."""
    import numpy as np

    edges = [-depth + i * R / 2 for i in range(int(round(depth / (R / 2))))] + [0.0]
    s = 0.0
    while s < 2 * R - 1e-12:
        s += R / 2
        edges.append(s)
    while s < far - 1e-12:
        s = min(far, s * 1.5)
        edges.append(s)
    xg, wg = np.polynomial.legendre.leggauss(8)
    nodes, weights = [], []
    for e0, e1 in zip(edges[:-1], edges[1:]):
        nodes += [0.5 * (e0 + e1) + 0.5 * (e1 - e0) * x for x in xg]
        weights += [0.5 * (e1 - e0) * w for w in wg]
    return nodes, weights


def end_correction(batch, length, outer, level, threads):
    """delta/a of the pipe of length `length` (m) and outer radius `outer` (in a),
    the bore's speed far inside and half as deep, and the tails (in a)."""
    depth = length / 4  # midway between the disk and the mouth
    nodes, weights = axis_nodes(depth, END_FAR)
    ro = outer * R
    args = ["--threads", str(threads), "--precision", "double", "--level", str(level),
            "--set", f"TubeLength={length}", "--set", f"CircleCount={round(12 * length)}",
            "--set", f"TubeRadiusOuter={ro}", "--set", "HasInflow=false",
            "--set", f"InflowR1={R + (ro - R) / 3}", "--set", f"InflowR2={R + 2 * (ro - R) / 3}",
            "--json"]
    for s in nodes + [-depth, -depth / 2]:
        args += ["--probe", f"{length / 2 + s},0,0"]
    began = time.time()
    probes = json.loads(run(batch, args))["probes"]
    speed = [-p["velocity"][0] for p in probes]
    bore = speed[-2]
    integral = sum(w * v for w, v in zip(weights, speed))
    tails = (R * R / 4) * (1 / length - 1 / (END_FAR + length) + 1 / END_FAR)
    return {"length": length, "outer": outer, "level": level,
            "delta": (integral / bore - depth + tails) / R, "bore": bore,
            "bore_half": speed[-1], "tails": tails / R, "seconds": time.time() - began}


def end_corrections(batch, work, levels, threads):
    """Every (length, outer, level) once, kept in work/end-corrections.jsonl."""
    path = os.path.join(work, "end-corrections.jsonl")
    done = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                r = json.loads(line)
                done[(r["length"], r["outer"], r["level"])] = r
    # A 20 a tube to level 4; level 5 would pass the model's bound of 4000
    # frames, so the thin walls go to level 5 in a 10 a tube (and at level 4
    # in it, to show what the length changes).
    jobs = [(4.0, o, k) for k in range(min(levels, 4) + 1) for o in END_THIN + END_FLANGES]
    if levels >= 5:
        jobs += [(2.0, o, k) for k in (4, 5) for o in END_THIN[:3]]
    for job in jobs:
        if job not in done:
            done[job] = end_correction(batch, *job, threads)
            with open(path, "a") as f:
                f.write(json.dumps(done[job]) + "\n")
    return done


def extrapolate(points):
    """The polynomial through (x, y) points, at x = 0 (Lagrange)."""
    total = 0.0
    for i, (xi, yi) in enumerate(points):
        term = yi
        for j, (xj, _) in enumerate(points):
            if j != i:
                term *= xj / (xj - xi)
        total += term
    return total


def end_table(done):
    """Per (length, level): delta at each wall, and the extrapolations: to a
    wall of no thickness (in (outer - 1), through the two thinnest walls and
    through three) and to an infinite flange (in 1/outer through the three
    flanges)."""
    rows = []
    for length, level in sorted({(k[0], k[2]) for k in done}, key=lambda t: (-t[0], t[1])):
        thin = [(o - 1, done[(length, o, level)]["delta"]) for o in END_THIN
                if (length, o, level) in done]
        flanges = [(1 / o, done[(length, o, level)]["delta"]) for o in END_FLANGES
                   if (length, o, level) in done]
        row = {"length": length, "level": level,
               "thin": {o: done[(length, o, level)]["delta"] for o in END_THIN
                        if (length, o, level) in done},
               "flanged": {o: done[(length, o, level)]["delta"] for o in END_FLANGES
                           if (length, o, level) in done},
               "bore": min(done[k]["bore"] for k in done if k[0] == length and k[2] == level),
               "seconds": max(done[k]["seconds"] for k in done
                              if k[0] == length and k[2] == level)}
        row["thin0_2"] = extrapolate(thin[:2]) if len(thin) >= 2 else None
        row["thin0_3"] = extrapolate(thin[:3]) if len(thin) >= 3 else None
        row["flange_inf"] = extrapolate(flanges) if len(flanges) == 3 else None
        row["flange_inf_2"] = extrapolate(flanges[1:]) if len(flanges) == 3 else None
        rows.append(row)
    return rows


BUDGET_DROP = 2  # the mend measured: DropDistance in ring spacings of the level


def flux_budget(work, levels, steps, every):
    """bench/flux_budget.py for each level and both cases, and at the finest
    level without the ring with the frames going BUDGET_DROP ring spacings in
    front of the disk; kept in work."""
    result = {}
    env = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "build", "python"))
    jobs = [(level, ring, 0) for level in levels for ring in (1, 0)]
    jobs += [(levels[-1], 0, BUDGET_DROP)]
    for level, ring, drop in jobs:
        suffix = f"-drop{drop}" if drop else ""
        path = os.path.join(work, f"flux-budget-l{level}-{ring}{suffix}.json")
        if not os.path.exists(path):
            done = subprocess.run(
                ["/usr/bin/python3", os.path.join(ROOT, "bench", "flux_budget.py"),
                 str(level), str(ring), str(steps), str(every), path, str(drop)],
                env=env, capture_output=True, text=True)
            if done.returncode != 0:
                sys.exit(f"bench/flux_budget.py failed:\n{done.stderr}")
        with open(path) as f:
            result[(level, ring, drop)] = json.load(f)
    return result


def budget_row(data, start):
    """The time means from `start` s: the sections behind the disk, the one
    nearest the disk in front, the front half's mean, the step-0 value, the
    free frames' census and the frames that went a second."""
    rows = [r for r in data["rows"] if r["t"] >= start]
    xs = rows[0]["x"]
    n = len(rows)

    def mean(i):
        return sum(r["q"][i] for r in rows) / n

    def sd(i):
        m = mean(i)
        return math.sqrt(sum((r["q"][i] - m) ** 2 for r in rows) / max(1, n - 1))

    back = [i for i, x in enumerate(xs) if x < 0]
    front = [i for i, x in enumerate(xs) if x > 0]
    step0 = data["rows"][0]["q"]
    went = [d for d in data["dropped"] if d[0] * data["dt"] >= start]
    span = data["rows"][-1]["t"] - start
    return {"level": data["level"], "drop": data.get("drop", 0), "samples": n,
            "step0_back": sum(step0[i] for i in back) / len(back),
            "step0_front": sum(step0[i] for i in front) / len(front),
            "back": sum(mean(i) for i in back) / len(back),
            "back_min": min(mean(i) for i in back), "back_max": max(mean(i) for i in back),
            "front": sum(mean(i) for i in front) / len(front),
            "front_min": min(mean(i) for i in front), "front_max": max(mean(i) for i in front),
            "front_sd": max(sd(i) for i in front),
            "free": sum(r["free"] for r in rows) / n,
            "in_bore": sum(r["in_bore"] for r in rows) / n,
            "in_wall": max(r["in_wall"] for r in rows),
            "near_wall": sum(r["near_wall"] for r in rows) / n,
            "near_disk": sum(r["near_disk"] for r in rows) / n,
            "went": len(went) / span if span > 0 else 0,
            "went_gamma": sum(d[3] for d in went) / span if span > 0 else 0,
            "went_x": sum(d[1] for d in went) / len(went) if went else None,
            "seconds": data["seconds"]}


def shown(command):
    """A command as the page shows it: the programs and folders by their
    names, not by where this machine keeps them."""
    return " ".join(os.path.basename(t) if t.startswith("/") else t for t in command.split())


def study(a, folder, extra, levels, repeats):
    """The convergence study of the default case (with `extra`), in folder:
    through tarvelon-mpi with a.ranks processes of one thread each, pinned to
    a.cores, or the batch tool with --ranks 0. A rerun skips the finished
    runs; folder/wall.json adds up the wall time of the calls that ran any."""
    args = ["--convergence", str(levels), "--steps", str(a.steps), "--precision", "tree",
            "--average-from", str(a.steps * 0.04 / 2), "--repeats", str(repeats),
            "--lang", "en", "--out", folder] + list(extra)
    if a.ranks > 0:
        command = ["taskset", "-c", a.cores, "mpirun", "--oversubscribe", "--bind-to", "none",
                   "-np", str(a.ranks + 1), a.mpi] + args
    else:
        command = ["taskset", "-c", a.cores, a.batch, "--threads", "1"] + args
    began = time.time()
    done = subprocess.run(command, capture_output=True, text=True,
                          env=dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1",
                                   OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1"))
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({done.returncode}):\n{done.stderr}")
    seconds = time.time() - began
    wall_path = os.path.join(folder, f"wall-{levels}-{repeats}.json")
    wall = {"seconds": 0.0, "command": " ".join(command), "workers": max(1, a.ranks),
            "cores": a.cores}
    if os.path.exists(wall_path):
        with open(wall_path) as f:
            wall = json.load(f)
    ran = re.search(r"ran: (\d+)", done.stdout)
    if ran and int(ran.group(1)) > 0:
        wall["seconds"] += seconds
        with open(wall_path, "w") as f:
            json.dump(wall, f)
    with open(os.path.join(folder, "convergence.json")) as f:
        answer = json.load(f)
    table = "\n".join(line for line in done.stdout.rstrip().splitlines()
                      if not line.startswith(("runs: ", "summary: ")))
    return {"table": table, "json": answer, "wall": wall}


def figure_of(result, name):
    return next(f for f in result["json"]["figures"] if f["name"] == name)


def draw_studies(out, studies):
    def draw(ax):
        for (label, result), colour, shift in zip(studies.items(), ("tab:red", "tab:blue"),
                                                  (-0.01, 0.01)):
            xd, value, u95 = [], [], []
            for x in (0.25, 0.5, 1):
                answer = figure_of(result, f"v_v0_{x:g}")["answer"]
                xd.append(x + shift)
                value.append(answer["value"])
                u95.append(answer["u95"])
            ax.errorbar(xd, value, yerr=u95, fmt="o", color=colour, capsize=4,
                        label=f"{label}: finest level ± U95")
        xs = [x / 100 for x in range(8, 41)]
        mid = [plain(x) for x in xs]
        ax.fill_between([x / D for x in xs], [0.9 * v for v in mid], [1.1 * v for v in mid],
                        color="tab:orange", alpha=0.25, label="Dalla Valle, plain ±10 %")
        ax.set_xlabel("x/D (from the end face)")
        ax.set_ylabel("time-mean |V| / |TubeSpeed|")
        ax.set_title("Time-averaged axis speed, the convergence study's answer")
        ax.legend(fontsize=8)

    figure(os.path.join(out, "validation-averaged.png"), draw)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--batch", default=os.path.join(ROOT, "build", "app", "tarvelon-batch"))
    parser.add_argument("--mpi", default=os.path.join(ROOT, "build", "app", "tarvelon-mpi"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"))
    parser.add_argument("--work", help="keep the runs here (default: a temporary folder)")
    parser.add_argument("--levels", type=int, default=5, help="the studies' levels")
    parser.add_argument("--repeats", type=int, default=4, help="the studies' runs a level")
    parser.add_argument("--study", action="append", default=[], metavar="CASE:LEVELS:REPEATS",
                        help="a study to run and show instead of --levels and --repeats for "
                             "both cases (CASE ring or plain; the first of a case gives its "
                             "answer, a further one of it a table from the same runs: "
                             "ring:4:4 ring:5:2); repeatable")
    parser.add_argument("--steps", type=int, default=250, help="the studies' steps at level 0")
    parser.add_argument("--ranks", type=int, default=4, help="tarvelon-mpi's workers (0: none)")
    parser.add_argument("--cores", default="6-9", help="the cores of the studies (taskset)")
    parser.add_argument("--end-levels", type=int, default=5)
    parser.add_argument("--quick", action="store_true")
    a = parser.parse_args()
    if a.quick:
        a.levels, a.repeats, a.steps, a.end_levels = 2, 2, 20, 1
    os.makedirs(a.out, exist_ok=True)
    work = a.work or tempfile.mkdtemp(prefix="tarvelon-validate-")
    os.makedirs(work, exist_ok=True)
    began = time.time()
    try:
        sections, m0, xc0 = flux(a.batch)
        front = [s[1] for s in sections if 0 < s[0] < 0.5]
        q_ratio = sum(front) / len(front)
        near = near_field(a.batch, a.out, [], "validation-near-field.png",
                          "Axis speed before shedding, default tube (L = 2.5 D)", q_ratio)
        long_extra = ["--set", "TubeLength=4", "--set", "CircleCount=48"]
        long_sections, _, _ = flux(a.batch, long_extra)
        long_front = [s[1] for s in long_sections if 0 < s[0] < 2]
        long_q = sum(long_front) / len(long_front)
        long_rows = near_field(a.batch, a.out, long_extra, "validation-long-tube.png",
                               "Axis speed before shedding, a long tube (L = 10 D)", long_q)
        m, xc, far = far_field(a.batch, a.out, [])
        levels = level_flux(a.batch, 3)
        ends = end_table(end_corrections(a.batch, work, a.end_levels, 2))
        budget_levels = (0,) if a.quick else (0, 1)
        budget = flux_budget(work, budget_levels, 50 if a.quick else 250, 10)
        studies, also = {}, []
        cases = {"ring": ("with the ring", []),
                 "plain": ("without the ring", ["--set", "HasInflow=false"])}
        entries = a.study or [f"{name}:{a.levels}:{a.repeats}" for name in cases]
        for entry in entries:
            name, study_levels, repeats = entry.split(":")
            label, extra = cases[name]
            result = study(a, os.path.join(work, f"study-{name}"), extra, int(study_levels),
                           int(repeats))
            if label in studies:
                also.append((label, result))
            else:
                studies[label] = result
        draw_studies(a.out, studies)
    finally:
        if not a.work:
            shutil.rmtree(work, ignore_errors=True)
    version = subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty"],
                             capture_output=True, text=True).stdout.strip()
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    start = a.steps * 0.04 / 2
    rows = {k: budget_row(v, 2 if a.quick else 5) for k, v in budget.items()}
    write_page(a, near, long_rows, q_ratio, long_q, m, xc, far, levels, ends, rows, studies,
               also, version, cpu, time.time() - began, start)
    if not a.quick and os.path.abspath(a.out) == os.path.join(ROOT, "docs"):
        update_readme(os.path.join(ROOT, "README.md"),
                      readme_rows(near, q_ratio, far, levels, ends, rows, studies))


def update_readme(path, rows):
    """The README's table of validation results, after its "**Validation**"
    paragraph, replaced by `rows` (check, result)."""
    with open(path) as f:
        lines = f.read().split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("**Validation**"))
    head = next(i for i in range(start, len(lines)) if lines[i].startswith("| check"))
    end = next(i for i in range(head, len(lines)) if not lines[i].startswith("|"))
    table = ["| check | result |", "|---|---|"] + [f"| {c} | {r} |" for c, r in rows]
    lines[head:end] = table
    with open(path, "w") as f:
        f.write("\n".join(lines))


def readme_rows(near, q_ratio, far, levels, ends, budget, studies):
    rows = []
    r25, r1 = at(near, 0.25), at(near, 1.0)
    rows.append(("axis speed before shedding against Dalla Valle's plain opening (for the flux "
                 "that enters), x/D = 0.25 / 1",
                 f"V/V0 {r25['v_over_v0']:.3f} against {q_ratio * plain(r25['x']):.3f} / "
                 f"{r1['v_over_v0']:.3f} against {q_ratio * plain(r1['x']):.3f}"))
    rows.append(("the far field against the frames' dipole, x/D = 8 / 32",
                 f"within {100 * abs(far[8][0] / far[8][1] - 1):.1f} % / "
                 f"{100 * abs(far[32][0] / far[32][1] - 1):.1f} %"))
    rows.append((f"flux through the bore over the nominal at step 0, refinement levels "
                 f"{' / '.join(str(k) for k, *_ in levels)}",
                 " / ".join(f"{mean:.3f}" for _, _, mean, *_ in levels)))
    finest = max((r for r in ends if r["length"] == 4.0), key=lambda r: r["level"])
    if finest["thin0_2"] is not None and finest["flange_inf"] is not None:
        rows.append((f"end corrections of a long pipe at step 0, level {finest['level']}: "
                     "no wall thickness / an infinite flange",
                     f"{finest['thin0_2']:.3f} a against {END_UNFLANGED} a "
                     f"({100 * (finest['thin0_2'] / END_UNFLANGED - 1):+.1f} %) / "
                     f"{finest['flange_inf']:.3f} a against {END_FLANGED} a "
                     f"({100 * (finest['flange_inf'] / END_FLANGED - 1):+.1f} %)"))
    for label, result in studies.items():
        levels_run = result["json"]["levels"]
        cells = []
        for x in (0.25, 0.5, 1):
            answer = figure_of(result, f"v_v0_{x:g}")["answer"]
            cells.append(f"{answer['value']:.3g} ± {answer['u95']:.2g}")
        q0 = figure_of(result, "q_ratio_step0")["value"][-1]
        rows.append((f"time-averaged axis speed {label}, x/D = 0.25 / 0.5 / 1, finest level "
                     f"{len(levels_run) - 1} ({levels_run[-1]['runs']} runs) ± U95",
                     " / ".join(cells) + f"; step-0 flux {q0:.4f} of the nominal"))
    plain_budget = sorted((k, r) for k, r in budget.items() if not k[1])
    if plain_budget:
        (k0, r0), = [(k, r) for k, r in plain_budget if not k[2]][-1:]
        mended = [r for k, r in plain_budget if k[2] and k[0] == k0[0]]
        rows.append((f"flux behind the disk while frames are shed, level {k0[0]}, no ring",
                     f"{r0['back']:.3f} of the nominal against {r0['step0_back']:.3f} at step 0"
                     + (f"; {mended[0]['back']:.3f} with `DropDistance` {mended[0]['drop']:.3g} m"
                        if mended else "")))
    return rows


def at(rows, xd):
    return min(rows, key=lambda r: abs(r["x_over_D"] - xd))


def pm(value, u95):
    return f"{value:.3g} ± {u95:.2g}"
def write_page(a, near, long_rows, q_ratio, long_q, m, xc, far, levels, ends, budget, studies,
               also, version, cpu, total, start):
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    lines = []
    add = lines.append
    add("# Validation: what the model says against what is known")
    add("")
    add(f"Made by `bench/validate.py{' --quick' if a.quick else ''}` on {now} from commit "
        f"`{version}`, with `{os.path.relpath(a.batch, ROOT)}` on {cpu} "
        f"({platform.machine()}), in {total / 60:.0f} minutes. Every number and figure below "
        "is the batch tool's own output; rerun the script before a release to regenerate the "
        "page.")
    if a.quick:
        add("")
        add("**This is a quick run** (studies of two levels, two repeats and 20 steps, end "
            "corrections to level 1, the flux budget at level 0): it checks the script, not "
            "the model.")
    add("")
    add("## 1. The axis speed before shedding (a potential flow)")
    add("")
    add("Step 0: the attached frames alone, solved, no frame shed yet; V0 = |TubeSpeed| = 1 m/s, "
        "D = 0.4 m. The classic estimates are empirical fits for a round opening in still air, "
        "drawn as ±10 % bands, the accuracy usually quoted for them (Dalla Valle: plain "
        "V/V0 = A/(10x² + A), flanged 1/0.75 of it; Fletcher: V/V0 = 1/(0.93 + 8.58 α²), "
        "α = x/√A), beside the point sink Q/(4πx²) and the flanged sink Q/(2π(x² + R²)). They "
        "are drawn for the flux that actually enters, "
        f"Q = {q_ratio:.3f} πR²V0 (the flux report's mean between the disk and the end face).")
    add("")
    add("![axis speed before shedding](validation-near-field.png)")
    add("")
    add("| x/D | model V/V0 | Dalla Valle plain | flanged | Fletcher | point sink |")
    add("|---|---|---|---|---|---|")
    for xd in (0.25, 0.5, 0.75, 1.0):
        r = at(near, xd)
        x = r["x"]
        add(f"| {xd} | {r['v_over_v0']:.3f} | {q_ratio * plain(x):.3f} | "
            f"{q_ratio * plain(x) / 0.75:.3f} | {q_ratio * fletcher(x):.3f} | "
            f"{q_ratio * A / (4 * math.pi * x * x):.3f} |")
    add("")
    add("**A long tube.** `--set TubeLength=4 --set CircleCount=48` (10 D, the rings at the "
        "default spacing): the back end is far, and the near field is the opening's own. Its "
        f"flux is {long_q:.3f} of the nominal.")
    add("")
    add("![axis speed, long tube](validation-long-tube.png)")
    add("")
    add("| x/D | default tube V/V0 | long tube V/V0 | change |")
    add("|---|---|---|---|")
    for xd in (0.25, 0.5, 0.75, 1.0, 1.5):
        short, long = at(near, xd)["v_over_v0"], at(long_rows, xd)["v_over_v0"]
        add(f"| {xd} | {short:.4f} | {long:.4f} | {100 * (long - short) / short:+.1f} % |")
    add("")
    add("## 2. The far field: a dipole, not a sink")
    add("")
    add("The tube is open at both ends: what is drawn in at the front leaves at the back, so far "
        "away the flow is a dipole. Its moment m = Σ Γ_k S_k (S_k = ½ Σ a × b, the vector area "
        f"of frame k) is {m:.6g} m⁴/s and its centre x_c = Σ x_k Γ_k S_k / m = {xc:.4g} m "
        "(both in the flux report). On the axis the signed vx tends to m/(2π|x − x_c|³); "
        "`FluxTest.FarAwayTheFlowIsTheFramesDipole` checks it within 1 % at 40 D and "
        "0.25 % at 80 D, in front and behind.")
    add("")
    add("![far field](validation-far-field.png)")
    add("")
    add("| x/D | vx, model | dipole | vx / dipole | V·4πx²/Q |")
    add("|---|---|---|---|---|")
    for target, (vx, dip, sink) in far.items():
        add(f"| {target} | {vx:.4g} | {dip:.4g} | {vx / dip:.4f} | {sink:.3f} |")
    add("")
    add("## 3. The flux and the refinement")
    add("")
    add("Q/Q_nominal through the bore's sections midway between its rings, step 0, the fast mode, "
        "level k with 2^k times the rings and ribs and H/2^k (`--report flux`; each section's "
        "integral is converged to about 1e-8, see the manual's convergence page):")
    add("")
    add("| level | rings, ribs, H | sections | front half: mean | min | max | all sections: min | max |")
    add("|---|---|---|---|---|---|---|---|")
    for k, n, mean, lo, hi, alo, ahi in levels:
        add(f"| {k} | {12 << k}, {16 << k}, {0.02 / (1 << k):g} | {n} | {mean:.4f} | {lo:.4f} | "
            f"{hi:.4f} | {alo:.4f} | {ahi:.4f} |")
    add("")
    add("## 4. The end corrections of a long pipe, against their exact values")
    add("")
    add("A pipe open at both ends, 20 a long (a = R = 0.2 m, `--set TubeLength=4 --set "
        "CircleCount=48`, no supply ring), at step 0, in the fast mode, level k of the "
        "convergence study (`--level k`). Far inside (5 a behind the end face, midway to the "
        "disk) the flow is uniform; the end correction δ is the integral of the axial speed on "
        "the axis from there to 100 a in front of the face (Gauss–Legendre, `--probe` points), "
        "less the depth, over the bore's speed there, plus the tails of the mouth's sink beyond "
        "the last point and of the back opening's source, Q/(4π)(1/L − 1/(far + L)) + "
        f"Q/(4π far) = {(R / 4) * (1 / 4.0 - 1 / (END_FAR + 4.0) + 1 / END_FAR):.4f} a at "
        "L = 20 a. "
        f"The exact values: {END_UNFLANGED} a for a wall of no thickness (Levine and Schwinger "
        f"1948), {END_FLANGED} a in an infinite flange. The model's wall has a thickness "
        "(TubeRadiusOuter > TubeRadius, and its end face is a flange of that radius), so each "
        "level is run at several outer radii: the thin walls are taken to no thickness by the "
        "polynomial in (Ro/a − 1) through the two thinnest (and, beside, through three), the "
        "flanges to an infinite one by the polynomial in a/Ro through Ro/a = 2, 3, 4 (and, "
        "beside, through 3 and 4).")
    add("")
    head = ("| L | level | " + " | ".join(f"Ro/a {o:g}" for o in END_THIN) +
            " | no thickness | error | " + " | ".join(f"Ro/a {o:g}" for o in END_FLANGES) +
            " | infinite flange | error | bore speed | s a run |")
    add(head)
    add("|" + "---|" * head.count(" | ") + "---|")
    for r in ends:
        thin = " | ".join(f"{r['thin'][o]:.4f}" if o in r["thin"] else "–" for o in END_THIN)
        flanged = " | ".join(f"{r['flanged'][o]:.4f}" if o in r["flanged"] else "–"
                             for o in END_FLANGES)
        zero = (f"{r['thin0_2']:.4f} ({r['thin0_3']:.4f})" if r["thin0_3"] is not None else
                f"{r['thin0_2']:.4f}" if r["thin0_2"] is not None else "–")
        zero_error = (f"{100 * (r['thin0_2'] / END_UNFLANGED - 1):+.1f} %"
                      if r["thin0_2"] is not None else "–")
        inf = (f"{r['flange_inf']:.4f} ({r['flange_inf_2']:.4f})"
               if r["flange_inf"] is not None else "–")
        inf_error = (f"{100 * (r['flange_inf'] / END_FLANGED - 1):+.1f} %"
                     if r["flange_inf"] is not None else "–")
        add(f"| {r['length'] / R:g} a | {r['level']} | {thin} | {zero} | {zero_error} | "
            f"{flanged} | {inf} | {inf_error} | {r['bore']:.6f} | {r['seconds']:.0f} |")
    add("")
    finest = max((r for r in ends if r["length"] == 4.0), key=lambda r: r["level"])
    add(f"At level {finest['level']} of the 20 a pipe the wall of no thickness gives "
        f"{finest['thin0_2']:.4f} a ({100 * (finest['thin0_2'] / END_UNFLANGED - 1):+.1f} % "
        f"against {END_UNFLANGED} a)"
        + (f" and the infinite flange {finest['flange_inf']:.4f} a "
           f"({100 * (finest['flange_inf'] / END_FLANGED - 1):+.1f} % against {END_FLANGED} a)"
           if finest["flange_inf"] is not None else "")
        + ". The wall's thickness enters as a flange of its own: δ grows with Ro, from the "
        "thinnest wall on by about "
        + (f"{(finest['thin'][1.05] - finest['thin'][1.025]) / 0.025:.2f} a per a of thickness"
           if 1.05 in finest["thin"] and 1.025 in finest["thin"] else "–")
        + ", so a thin wall is not yet a wall of no thickness and the value must be "
        "extrapolated. The bore's speed far inside is 1 to the digits shown from level 3 on: "
        "the flux deficit of the default tube (section 3) is not a deficit of a thin-walled "
        "pipe. Level 5 of the 20 a pipe passes the model's bound of 4000 frames; the 10 a rows "
        "(depth 2.5 a) show what halving the length does at level 4, and the thin walls at "
        "level 5.")
    add("")
    add("## 5. The convergence study of the default case, with and without the supply ring")
    add("")
    for label, result in studies.items():
        wall = result["wall"]
        add(f"**{label.capitalize()}.** `{shown(wall['command'])}`: {wall['seconds'] / 60:.0f} minutes "
            f"of wall time on {wall['workers']} workers of one thread each (cores "
            f"{wall['cores']}) of the {cpu}, shared with other jobs while it ran"
            + (f"; {wall['note']}" if wall.get("note") else "") + ".")
        add("")
        add("```")
        add(result["table"])
        add("```")
        add("")
    for label, result in also:
        wall = result["wall"]
        run_levels = result["json"]["levels"]
        add(f"**{label.capitalize()}, {len(run_levels)} levels of {run_levels[0]['runs']} runs, from "
            f"the same folder.** `{shown(wall['command'])}`: {wall['seconds'] / 60:.0f} minutes of wall "
            "time of its own (it shares the runs it has in common with the study above).")
        add("")
        add("```")
        add(result["table"])
        add("```")
        add("")
    add("The answer for the axis speeds, each at the finest level ± U95, beside the classic "
        "estimates for a plain round opening at the nominal flux (Dalla Valle, with the "
        "accuracy quoted for it, ±10 %; Fletcher), all over the nominal V0. \"apart\": the two "
        "cases' intervals do not overlap; \"disagrees\": the interval misses Dalla Valle's "
        "band:")
    add("")
    add("![time-averaged axis speed](validation-averaged.png)")
    add("")
    add("| x/D | with the ring | verdict | without the ring | verdict | Dalla Valle plain ±10 % "
        "| Fletcher | the two cases' intervals | against Dalla Valle |")
    add("|---|---|---|---|---|---|---|---|---|")
    ring, plain_study = studies["with the ring"], studies["without the ring"]
    for x in (0.25, 0.5, 1):
        w = figure_of(ring, f"v_v0_{x:g}")["answer"]
        o = figure_of(plain_study, f"v_v0_{x:g}")["answer"]
        dv = plain(x * D)
        apart = abs(w["value"] - o["value"]) > w["u95"] + o["u95"]
        vs = []
        for name, f in (("ring", w), ("no ring", o)):
            low, high = f["value"] - f["u95"], f["value"] + f["u95"]
            if high < 0.9 * dv or low > 1.1 * dv:
                vs.append(f"{name}: disagrees")
            else:
                vs.append(f"{name}: overlaps")
        add(f"| {x:g} | {pm(w['value'], w['u95'])} | {w['verdict']} | "
            f"{pm(o['value'], o['u95'])} | {o['verdict']} | {dv:.3f} ({0.9 * dv:.3f}–"
            f"{1.1 * dv:.3f}) | {fletcher(x * D):.3f} | "
            f"{'apart' if apart else 'overlap'} | {', '.join(vs)} |")
    add("")
    for label, result in studies.items():
        q0 = figure_of(result, "q_ratio_step0")
        q = figure_of(result, "q_ratio")
        add(f"- **{label.capitalize()}: the flux.** At step 0 of the finest level "
            f"{q0['value'][-1]:.4f} of the nominal ({100 * (q0['value'][-1] - 1):+.2f} %; "
            f"the levels {', '.join(f'{v:.4f}' for v in q0['value'])}, extrapolated "
            + (f"{q0['richardson']:.4f}" if q0["richardson"] is not None else "–")
            + f"); time-averaged through the section nearest the middle of the front half "
            f"{pm(q['answer']['value'], q['answer']['u95'])} (the levels "
            f"{', '.join(f'{v:.3f}' for v in q['value'])}). Section 6 measures why.")
    add("")
    add("## 6. Why the time mean falls below the potential flow")
    add("")
    add("An incompressible field passes through every section of the bore what the disk "
        "passes, unless the wall leaks between its calculation points or the disk passes "
        "less than its conditions ask. `bench/flux_budget.py` (the Python module, the fast "
        "mode) runs the default case at level k for 10 s and every 10·2^k steps takes the "
        "flux over the nominal through every section of the bore midway between its rings "
        "(those of `--report flux`) and a census of the free frames; every frame that goes, "
        "past the middle of the bore, is recorded with its last position and circulation. "
        "Time means from t = 5 s (the studies' start):")
    add("")
    add("| case | level | frames go at x ≤ | samples | behind the disk: step 0 | time mean (range) | "
        "in front: step 0 | time mean (range) | largest sd in front | free frames | in the "
        "bore | within 2 rings of the disk | within H of the wall | in the wall's material "
        "(most) | frames gone a second | their Γ a second | their last x, m |")
    add("|" + "---|" * 17)
    for (level, ring_on, drop), r in sorted(budget.items()):
        add(f"| {'ring' if ring_on else 'no ring'} | {level} | {r['drop']:.4g} m | "
            f"{r['samples']} | "
            f"{r['step0_back']:.3f} | {r['back']:.3f} ({r['back_min']:.3f}–{r['back_max']:.3f})"
            f" | {r['step0_front']:.3f} | {r['front']:.3f} ({r['front_min']:.3f}–"
            f"{r['front_max']:.3f}) | {r['front_sd']:.3f} | {r['free']:.0f} | "
            f"{r['in_bore']:.0f} | {r['near_disk']:.1f} | {r['near_wall']:.1f} | "
            f"{r['in_wall']} | {r['went']:.0f} | {r['went_gamma']:.2f} | "
            + (f"{r['went_x']:.3f}" if r["went_x"] is not None else "–") + " |")
    add("")
    add("What the measurements say:")
    add("")
    add("- **The disk passes less while frames are shed.** Behind the disk there is no free "
        "frame in the bore (they go there), so the wall there leaks as it does at step 0, and "
        "the sections there carry what the disk passes. Their time mean lies well below their step-0 value: the "
        "disk's conditions hold at its calculation points, but the frames that reach it "
        "(they go only once wholly behind its plane, and their last positions lie within "
        "a ring spacing of it) make the axial speed between those points differ from "
        "|TubeSpeed|. This is the drop of frames at the middle of the bore: a fault of the "
        "discretization, since the frames go where the disk's conditions cannot hold the "
        "field they bring.")
    add("- **In front of the disk the sections disagree with each other** by far more than "
        "their integration error (about 1e-8): the free frames in the bore, close to a wall "
        "that is impermeable at its calculation points only, make it leak between them; the "
        "spread falls with the level, as the wall's points come closer together.")
    in_wall = max(r["in_wall"] for r in budget.values())
    near_wall = max(r["near_wall"] for r in budget.values())
    add(f"- **Frames crossing the wall.** At most {in_wall} frame(s) at a sample in the wall's "
        f"material, and on average at most {near_wall:.1f} within H of the bore's wall"
        + (": frames crossing the wall between calculation points are not what moves the "
           "mean here." if in_wall == 0 and near_wall < 1 else
           ": some frames do reach the wall; their share is not separated here."))
    add("- **The cut-off** leaves a frame out of the field at a node nearer than H to one of "
        "its corners; it acts only at nodes near free frames, and so cannot explain a "
        "deficit behind the disk, where there are none.")
    add("")
    mended = [(k, r) for k, r in budget.items() if k[2]]
    for (level, ring_on, drop), r in sorted(mended):
        base = budget[(level, ring_on, 0)]
        add(f"- **The mend, {'with' if ring_on else 'without'} the ring** (`DropDistance` "
            f"{r['drop']:.4g} m, {drop} ring spacings of level {level}): behind the disk "
            f"{r['back']:.3f} ({r['back_min']:.3f}–{r['back_max']:.3f}) in the time mean "
            f"against {base['back']:.3f} with the frames going at x = 0 and "
            f"{base['step0_back']:.3f} at step 0; in front {r['front']:.3f} "
            f"({r['front_min']:.3f}–{r['front_max']:.3f}) against {base['front']:.3f}.")
    add("")
    add("So the time-averaged axis speeds are below the potential flow's largely because the "
        "through-flow disk passes less than the nominal flux while frames arrive at it; the "
        "axis speed over the flux that really enters (the study's `v_v0act_X`) corrects for "
        "it only in part, since the section it is taken at also sees the wall's leak. The "
        "mend is the case's parameter `DropDistance` (metres in front of the disk at which "
        "the frames in the bore go; 0, the default, keeps every bit of the runs before it): "
        "a few ring spacings give the disk back its step-0 flux, as the rows above measure; "
        "the convergence studies in section 5 are at the default.")
    add("")
    add("## 7. Capture efficiency with and without the supply ring")
    add("")
    add("The manual's design comparison has the ensemble of η against the release "
        "distance with and without the ring, made by `scripts/plot_capture.py` from "
        "`bench/capture-ensemble.json` (an hour of runs: not redone by this script).")
    add("")
    add("![capture efficiency](capture-eta.png)")
    add("")
    add("## Where the model and the classic estimates part, and why they may")
    add("")
    add("- **The flux.** The conditions hold at the calculation points only, so the bore carries "
        "less than the nominal flux before shedding; the deficit shrinks with refinement "
        "(sections 3 and 5), and a thin-walled pipe has none to speak of (section 4). While "
        "frames are shed the disk passes less again (section 6). Every V/V0 over the nominal "
        "V0 carries it; the convergence study gives the axis speeds over the actual V0 too.")
    add("- **The near field.** The classic formulas are empirical fits for thin plain or flanged "
        "openings in still air. This tube is thick-walled (its end face reaches 2.5 R), which "
        "acts partly as a flange (section 4 measures how much a flange adds to the end "
        "correction), and it is a potential flow at step 0 with no separation at the lip.")
    add("- **The far field.** A suction opening is a sink only while the air drawn in does not "
        "come back out: this tube is short and open behind, so beyond a few diameters the axis "
        "speed falls like a dipole's, 1/x³, and the sink's 1/x² overstates it more and more "
        "(section 2). The long tube shows the opening's own near field.")
    add("- **Unsteady shedding.** Once rings are shed the flow is unsteady and chaotic; the time "
        "means differ from the potential flow, and one run is no answer. Section 5 gives each "
        "figure as value ± U95 with its verdict; a figure \"not converged\" there is not yet a "
        "number to publish, and the table says where the two cases and the classic estimate "
        "are apart beyond their intervals.")
    with open(os.path.join(a.out, "validation.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
