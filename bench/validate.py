#!/usr/bin/python3
"""Makes docs/validation.md and its figures from the batch tool's own output.

Usage: bench/validate.py [--batch build/app/tarvelon-batch] [--out docs]
                         [--repeats 8] [--steps 500] [--levels 3] [--quick]

Everything on the page is computed here, by the batch tool of this checkout:
the axis speed before shedding against the classic estimates, the far field
against the frames' dipole, a long tube, the flux at four refinement levels,
the time-averaged axis speed with and without the supply ring (an ensemble),
and a convergence study. --quick runs small ensembles and two levels (a few
minutes) to check the script itself; the page says which it was.
Needs python3-matplotlib (Debian's).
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


def averaged_axis(batch, work, repeats, steps, start):
    base = os.path.join(work, "base.json")
    run(batch, ["--save-case", base])
    sweep = {"base": base, "vary": {"HasInflow": [True, False]}, "steps": steps,
             "precision": "double", "repeat": repeats, "centreline": [0.1, 0.4, 4],
             "average_from": start}
    path = os.path.join(work, "averaged.json")
    with open(path, "w") as f:
        json.dump(sweep, f)
    folder = os.path.join(work, "averaged")
    run(batch, ["--sweep", path, "--out", folder])
    result = {}
    for case, label in ((1, "with the ring"), (2, "without the ring")):
        with open(os.path.join(folder, "ensemble", f"case{case}-centreline.csv")) as f:
            rows = list(csv.DictReader(line for line in f if not line.startswith("#")))
        result[label] = rows
    return result


def draw_averaged(out, averaged, repeats):
    def draw(ax):
        for (label, rows), colour in zip(averaged.items(), ("tab:red", "tab:blue")):
            xd = [float(r["x_over_D"]) for r in rows]
            mean = [float(r["mean"]) for r in rows]
            low = [float(r["ci95_low"]) if r.get("ci95_low") else m for r, m in zip(rows, mean)]
            high = [float(r["ci95_high"]) if r.get("ci95_high") else m for r, m in zip(rows, mean)]
            ax.errorbar(xd, mean, yerr=[[m - lo for m, lo in zip(mean, low)],
                                        [hi - m for m, hi in zip(mean, high)]],
                        fmt="o-", color=colour, capsize=4, label=label)
        xs = [x / 100 for x in range(10, 41)]
        ax.plot([x / D for x in xs], [plain(x) for x in xs], "k:", label="Dalla Valle, plain")
        ax.set_xlabel("x/D (from the end face)")
        ax.set_ylabel("time-mean |V| / |TubeSpeed|")
        ax.set_title(f"Time-averaged axis speed, {repeats} runs each, 95 % intervals")
        ax.legend(fontsize=8)

    figure(os.path.join(out, "validation-averaged.png"), draw)


def convergence(batch, work, levels, steps, repeats, start):
    folder = os.path.join(work, "convergence")
    begin = time.time()
    table = run(batch, ["--convergence", str(levels), "--steps", str(steps), "--precision",
                        "double", "--average-from", str(start), "--repeats", str(repeats),
                        "--out", folder])
    return table, time.time() - begin


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--batch", default=os.path.join(ROOT, "build", "app", "tarvelon-batch"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"))
    parser.add_argument("--repeats", type=int, default=8)
    parser.add_argument("--steps", type=int, default=500)
    parser.add_argument("--levels", type=int, default=3)
    parser.add_argument("--quick", action="store_true")
    a = parser.parse_args()
    if a.quick:
        a.repeats, a.steps, a.levels = 3, 100, 2
    start = a.steps * 0.04 / 2
    work = tempfile.mkdtemp(prefix="tarvelon-validate-")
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
        averaged = averaged_axis(a.batch, work, a.repeats, a.steps, start)
        draw_averaged(a.out, averaged, a.repeats)
        table, seconds = convergence(a.batch, work, a.levels, a.steps // 2, 2, start / 2)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    version = subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty"],
                             capture_output=True, text=True).stdout.strip()
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    write_page(a, near, long_rows, q_ratio, long_q, m, xc, far, levels, averaged, table, seconds,
               version, cpu, time.time() - began)


def at(rows, xd):
    return min(rows, key=lambda r: abs(r["x_over_D"] - xd))


def write_page(a, near, long_rows, q_ratio, long_q, m, xc, far, levels, averaged, table,
               seconds, version, cpu, total):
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
        add("**This is a quick run** (small ensembles, two levels): it checks the script, not the "
            "model.")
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
    add("## 4. The time-averaged axis speed with and without the supply ring")
    add("")
    add(f"A sweep of {a.repeats} runs a case (steps differing in their last digits), "
        f"{a.steps} steps of 0.04 s in the fast mode, averaged from t = {a.steps * 0.02:g} s; "
        "the ensemble's mean of the runs' time means and its 95 % interval (Student's t). "
        "These runs are at level 0 of the convergence study in section 5, whose time-averaged "
        "axis speeds are far from converged: compare the two cases with each other at that level "
        "only, and do not read the values as the flow's.")
    add("")
    add("![time-averaged axis speed](validation-averaged.png)")
    add("")
    add("| x/D | " + " | ".join(f"{label}: mean (95 % interval)" for label in averaged) + " |")
    add("|---|" + "---|" * len(averaged))
    first = next(iter(averaged.values()))
    for i, row in enumerate(first):
        cells = []
        for rows in averaged.values():
            r = rows[i]
            interval = (f" ({float(r['ci95_low']):.3f}–{float(r['ci95_high']):.3f})"
                        if r.get("ci95_low") else "")
            cells.append(f"{float(r['mean']):.3f}{interval}")
        add(f"| {float(row['x_over_D']):g} | " + " | ".join(cells) + " |")
    add("")
    add("## 5. A convergence study of the default case")
    add("")
    add(f"`tarvelon-batch --convergence {a.levels} --steps {a.steps // 2} --precision double "
        f"--average-from {a.steps * 0.01:g} --repeats 2` ({seconds / 60:.1f} minutes):")
    add("")
    add("```")
    # The study's table; the sweep's closing lines name a temporary folder.
    add("\n".join(line for line in table.rstrip().splitlines()
                   if not line.startswith(("runs: ", "summary: "))).rstrip())
    add("```")
    add("")
    add("## 6. Capture efficiency with and without the supply ring")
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
        "(section 3). Every V/V0 over the nominal V0 carries it; the convergence study gives "
        "the axis speeds over the actual V0 too.")
    add("- **The near field.** The classic formulas are empirical fits for thin plain or flanged "
        "openings in still air. This tube is thick-walled (its end face reaches 2.5 R), which "
        "acts partly as a flange, so the model may sit between the plain and the flanged fits, "
        "and it is a potential flow at step 0 with no separation at the lip.")
    add("- **The far field.** A suction opening is a sink only while the air drawn in does not "
        "come back out: this tube is short and open behind, so beyond a few diameters the axis "
        "speed falls like a dipole's, 1/x³, and the sink's 1/x² overstates it more and more "
        "(section 2). The long tube shows the opening's own near field.")
    add("- **Unsteady shedding.** Once rings are shed the flow is unsteady and chaotic; the time "
        "means differ from the potential flow, and one run is no answer (section 4: ensembles). "
        "Whether they are converged in the discretization is what section 5 asks; a figure "
        "marked \"not converged\" there is not yet a number to publish.")
    with open(os.path.join(a.out, "validation.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
