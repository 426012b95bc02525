#!/usr/bin/env bash
# One step's gain from 1 to 2 threads, pinned: M steps from a state on one
# core and on two, for one or more builds taken in turn (so that the machine's
# drift falls on all of them alike), R repeats, the steps' own time ("total"
# of --stats), each repeat's ratio and the medians.
# Usage: bench/thread-ratio.sh STATE BATCH...
#   env: MODE (tree), STEPS (3), REPEATS (5), CORES ("4,5": the first alone
#        for 1 thread), LOAD (idle; "busy": one busy process on each of
#        CORES beside the runs)
set -euo pipefail
state=$1
shift
mode=${MODE:-tree}
steps=${STEPS:-3}
repeats=${REPEATS:-5}
cores=${CORES:-4,5}
one=${cores%%,*}
source "$(dirname "$0")/busy-load.sh"
if [[ ${LOAD:-idle} == busy ]]; then
  start_load "$(tr ',' '\n' <<< "$cores" | wc -l)" "$cores"
fi
total() {
  taskset -c "$1" "$2" --resume "$state" --precision "$mode" --steps "$steps" --threads "$3" \
    --stats 2>&1 >/dev/null | grep -o 'total [0-9.]* s' | awk '{print $2}'
}
echo "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs); cores $cores;" \
  "$(basename "$state"), $mode, $steps steps, load ${LOAD:-idle}"
declare -A ones twos ratios
for ((r = 1; r <= repeats; r++)); do
  for batch in "$@"; do
    a=$(total "$one" "$batch" 1)
    b=$(total "$cores" "$batch" 2)
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')
    ones[$batch]+="$a "
    twos[$batch]+="$b "
    ratios[$batch]+="$ratio "
    printf '%-40s repeat %d: 1 thread %s s, 2 threads %s s, %s×\n' "$batch" "$r" "$a" "$b" "$ratio"
  done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
for batch in "$@"; do
  printf '%-40s medians: 1 thread %s s, 2 threads %s s, ratio %s× (ratios %s)\n' "$batch" \
    "$(median <<< "${ones[$batch]}")" "$(median <<< "${twos[$batch]}")" \
    "$(median <<< "${ratios[$batch]}")" "${ratios[$batch]% }"
done
