#!/usr/bin/env bash
# Whole runs of the convergence study's levels: 10 s of flow from the start
# (250·2^k steps of 0.04/2^k s) and then M steps from the run's own end state,
# for each level, mode and build given; the run's wall clock, the end state's
# free frames, the steps' mean from --stats ("total" over M) and the peak memory.
# Level k: CircleCount 12·2^k, CircleRibsCount 16·2^k, H and dt over 2^k (given
# with --set and --dt, so that a build older than --level runs the same case).
# Usage: bench/runs.sh BATCH "LEVELS" "MODES" [THREADS]
#   env: M (steps from the end state: 20 up to level 2, 6 at 3, 3 above), KEEP (a
#   folder to keep the end states in; default: a temporary one)
set -euo pipefail
batch=$1
levels=${2:-"0 1 2 3"}
modes=${3:-"double tree"}
threads=${4:-2}
dir=${KEEP:-$(mktemp -d)}
mkdir -p "$dir"
[[ -n ${KEEP:-} ]] || trap 'rm -rf "$dir"' EXIT

printf '%-5s %-6s %7s %8s %12s %12s %10s\n' level mode steps frames "run (wall)" "step at end" "peak MiB"
for k in $levels; do
  opts=(--set "CircleCount=$((12 << k))" --set "CircleRibsCount=$((16 << k))"
    --set "H=$(awk "BEGIN{print 0.02 / 2^$k}")" --dt "$(awk "BEGIN{print 0.04 / 2^$k}")")
  steps=$((250 << k))
  for mode in $modes; do
    state="$dir/level$k-$mode.json"
    /usr/bin/time -f "%e %M" -o "$dir/time" "$batch" "${opts[@]}" --precision "$mode" \
      --threads "$threads" --steps "$steps" --save-state "$state" > /dev/null 2> "$dir/err"
    read -r wall peak < <(tail -1 "$dir/time")
    frames=$(grep -o '"gamma"' "$state" | wc -l || true)
    m=${M:-$((k <= 2 ? 20 : (k == 3 ? 6 : 3)))}
    total=$("$batch" --resume "$state" --precision "$mode" --threads "$threads" --steps "$m" \
      --stats 2>&1 > /dev/null | grep -o 'total [0-9.]* s' | awk '{print $2}')
    printf '%-5s %-6s %7s %8s %11ss %11ss %10s\n' "$k" "$mode" "$steps" "$frames" "$wall" \
      "$(awk "BEGIN{printf \"%.4f\", $total / $m}")" "$((peak / 1024))"
  done
done
