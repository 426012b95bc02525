#!/usr/bin/python3
"""η against release distance from a sweep with tracers: the ensemble mean
of each case with its 95 % interval over the repeats (clipped to 0..1), the frozen-field
estimate and X50, as a PNG.

Usage: plot_capture.py <sweep file> <sweep output folder> <picture.png>
The sweep file gives the distances ("tracers"."distances") and the varied
parameter that labels the cases; the folder's summary.csv the figures.
"""
import csv
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

sweep_path, folder, picture = sys.argv[1:4]
with open(sweep_path) as f:
    sweep = json.load(f)
x0, x1, n = sweep["tracers"]["distances"]
distances = [x0 + (x1 - x0) * i / (n - 1) for i in range(n)]
varied = list(sweep["vary"])
with open(f"{folder}/summary.csv", newline="") as f:
    rows = list(csv.DictReader(line for line in f if not line.startswith("#")))


def number(row, column):
    text = row.get(column, "")
    return float(text) if text else None


fig, ax = plt.subplots(figsize=(7, 4.2), dpi=100)
for row, colour in zip(rows, ["tab:blue", "tab:red", "tab:green", "tab:purple"]):
    label = ", ".join(f"{name} = {row[name]}" for name in varied)
    xs, mean, low, high = [], [], [], []
    for k, x in enumerate(distances, start=1):
        m = number(row, f"eta{k}_mean")
        if m is None:
            continue
        xs.append(x)
        mean.append(m)
        lo, hi = number(row, f"eta{k}_ci95_low"), number(row, f"eta{k}_ci95_high")
        # The interval of the mean clipped to the values eta can take.
        low.append(m - max(lo if lo is not None else m, 0.0))
        high.append(min(hi if hi is not None else m, 1.0) - m)
    ax.errorbar(xs, mean, yerr=[low, high], color=colour, marker="o", capsize=3,
                label=f"{label}: η, mean of the runs, 95 % interval")
    frozen = [number(row, f"frozen_eta{k}_mean") for k in range(1, n + 1)]
    ax.plot([x for x, v in zip(distances, frozen) if v is not None],
            [v for v in frozen if v is not None], color=colour, linestyle=":", marker="x",
            label=f"{label}: frozen field")
    x50 = number(row, "x50_mean")
    if x50 is not None:
        lo, hi = number(row, "x50_ci95_low"), number(row, "x50_ci95_high")
        ax.axvline(x50, color=colour, linewidth=0.8)
        if lo is not None and hi is not None:
            ax.axvspan(lo, hi, color=colour, alpha=0.15)
        ax.text(x50, 0.45 + 0.1 * rows.index(row), f" X50 = {x50:.3f} m", color=colour)
ax.set_xlabel("release distance from the end face x, m")
ax.set_ylabel("capture efficiency η")
ax.set_ylim(-0.05, 1.05)
ax.grid(True, alpha=0.3)
ax.legend(fontsize=7, loc="upper right")
fig.tight_layout()
fig.savefig(picture)
