#!/bin/bash
# The window's pace against the batch tool's, in the fast mode at about 140
# free frames: a checkpoint of the default case after WARM steps (made once,
# by tarvelon-batch --precision double), then REPEATS times each of
#   - the window (tarvelon_window_rate: the 3D view shown, "Графики" and
#     "Скорость на оси" open) running STEPS steps from it under xvfb-run;
#   - tarvelon-batch --resume of the same checkpoint for STEPS steps;
# with the steps a minute of each by the wall clock and their ratio.
#
# Usage: bench/window_rate.sh [BUILD_DIR] [REPEATS] [STEPS]
# Environment: WARM (steps to the checkpoint, default 600), CHARTS=0 runs the
# window without the chart windows, BATCH the tarvelon-batch to compare with
# (default: the build's; for a build of the window alone, e.g. an older
# commit's, give another build's).
set -euo pipefail
build=${1:-build}
repeats=${2:-3}
steps=${3:-3000}
warm=${WARM:-600}
batch=${BATCH:-$build/app/tarvelon-batch}
window="$build/bench/tarvelon_window_rate"
for exe in "$batch" "$window"; do
  [[ -x $exe ]] || { echo "missing $exe (build it first)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The window writes its recovery file and settings here, not in the home.
export HOME="$work/home" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME"
state="$work/warm.json"
"$batch" --precision double --steps "$warm" --save-state "$state" --stats >/dev/null 2>"$work/warm.txt"
echo "checkpoint after $warm steps: $(grep -i 'free' "$work/warm.txt" | head -1)"

charts=()
[[ ${CHARTS:-1} == 0 ]] && charts=(--no-charts)
now() { date +%s.%N; }
for ((i = 1; i <= repeats; i++)); do
  line=$(xvfb-run -a -s "-screen 0 1280x1024x24" "$window" "$state" "$steps" "${charts[@]}")
  wrate=$(sed -n 's/.* s, \([0-9]*\) steps a minute.*/\1/p' <<<"$line")
  t0=$(now)
  "$batch" --resume "$state" --steps "$steps" --precision double --stats >/dev/null 2>"$work/batch.txt"
  t1=$(now)
  brate=$(awk -v s="$steps" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f", 60 * s / (b - a) }')
  ratio=$(awk -v w="$wrate" -v b="$brate" 'BEGIN { printf "%.2f", w / b }')
  echo "run $i: $line"
  echo "run $i: batch: $steps steps in $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }') s, $brate steps a minute; window/batch $ratio"
done
