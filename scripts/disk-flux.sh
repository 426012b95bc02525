#!/usr/bin/env bash
# The step-0 flux through the bore (Q / Qnominal, the section nearest L/4 of
# the front half, as the convergence study takes it) at levels 0..LAST of the
# study's rule, with the disk refined three ways: its sectors with the ribs
# and its bands fixed (the rule before DiskBandSplit), its bands with the
# level and its sectors fixed (the study's rule now), and both.
# Usage: scripts/disk-flux.sh BATCH [LAST=3] [THREADS=4] [--set ...]
set -euo pipefail
batch=$1
last=${2:-3}
threads=${3:-4}
shift $(($# < 3 ? $# : 3))
echo "level,rule,attached_frames,q_ratio_step0,q_ratio_front_mean,seconds"
for ((k = 0; k <= last; ++k)); do
  s=$((1 << k))
  for rule in sectors bands both; do
    case $rule in
      sectors) disk=(--set DiskSectors=0 --set DiskBandSplit=1) ;;
      bands) disk=(--set DiskSectors=8 --set DiskBandSplit=$s) ;;
      both) disk=(--set DiskSectors=0 --set DiskBandSplit=$s) ;;
    esac
    start=$(date +%s.%N)
    out=$("$batch" --steps 0 --flux --json --threads "$threads" "$@" \
      --set CircleCount=$((12 * s)) --set CircleRibsCount=$((16 * s)) \
      --set H=$(python3 -c "print(0.02 / $s)") "${disk[@]}")
    end=$(date +%s.%N)
    OUT=$out python3 - "$k" "$rule" "$start" "$end" <<'PY'
import json, sys
k, rule, t0, t1 = sys.argv[1:]
import os
m = json.loads(os.environ["OUT"])
L = float(m["parameters"]["TubeLength"])
rows = []
for line in m["reports"]["flux"].splitlines()[2:]:
    cells = line.split("; ")
    if len(cells) == 4:
        rows.append((float(cells[0]), float(cells[2])))
front = [r for x, r in rows if 0 < x < L / 2]
x0 = min((x for x, r in rows if x > 0), key=lambda x: abs(x - L / 4))
q0 = dict(rows)[x0]
print(f"{k},{rule},{m['n']},{q0:.6f},{sum(front) / len(front):.6f},{float(t1) - float(t0):.1f}")
PY
  done
done
