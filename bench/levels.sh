#!/usr/bin/env bash
# The refined levels of the convergence study, step by step, in the double
# and tree modes, of two builds side by side (this one against an earlier
# commit built elsewhere):
#   - a state after some flow at each level (FLOW_STEPS steps of this build);
#   - M steps from it (20 up to level 2, 6 at level 3, 2 above), the steps'
#     own time from --stats ("step": their mean), and the rest of the
#     program's time ("build": the state read, the fill and the factoring);
#   - a short run from the start (RUN_STEPS steps at level 0, 2^k times as
#     many at level k, for the levels up to RUN_LEVELS);
#   - the peak memory of this build's resume and step at the last level.
# Level k: CircleCount 12·2^k, CircleRibsCount 16·2^k, H and dt over 2^k.
# Usage: bench/levels.sh NEW_BATCH BASE_BATCH [LEVELS] [PRECISIONS]
#   env: THREADS (2), FLOW_STEPS (40), RUN_STEPS (25), RUN_LEVELS (3)
set -euo pipefail
new=$1
base=$2
levels=${3:-"0 1 2 3 4 5"}
precisions=${4:-"double tree"}
threads=${THREADS:-2}
flow=${FLOW_STEPS:-40}
run=${RUN_STEPS:-25}
runLevels=${RUN_LEVELS:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

seconds() {  # wall seconds of a command, its output in $dir/out
  /usr/bin/time -f "%e" -o "$dir/t" "$@" > "$dir/out" 2>&1
  cat "$dir/t"
}
level_options() {
  local k=$1
  echo "--set CircleCount=$((12 << k)) --set CircleRibsCount=$((16 << k))" \
    "--set H=$(awk "BEGIN{print 0.02 / 2^$k}") --dt $(awk "BEGIN{print 0.04 / 2^$k}")"
}

echo "threads $threads; state after $flow steps; run of $run·2^k steps up to level $runLevels"
printf '%-6s %-7s %-6s %12s %12s %8s %12s %12s\n' level mode frames "step new" "step base" ratio \
  "build new" "build base"
for k in $levels; do
  opts=$(level_options "$k")
  # shellcheck disable=SC2086
  "$new" $opts --precision double --threads "$threads" --steps "$flow" \
    --save-state "$dir/state$k.json" > /dev/null
  frames=$(grep -o '"gamma"' "$dir/state$k.json" | wc -l || true)
  m=$(( k <= 2 ? 20 : (k == 3 ? 6 : 2) ))
  for p in $precisions; do
    declare -A step build
    for b in new base; do
      exe=${!b}
      wall=$(seconds "$exe" --resume "$dir/state$k.json" --precision "$p" --threads "$threads" \
        --steps "$m" --stats)
      total=$(grep -o 'total [0-9.]* s' "$dir/out" | awk '{print $2}')
      step[$b]=$(awk "BEGIN{printf \"%.4f\", $total / $m}")
      build[$b]=$(awk "BEGIN{printf \"%.2f\", $wall - $total}")
    done
    ratio=$(awk "BEGIN{s = ${step[new]}; r = (s > 0) ? ${step[base]} / s : 0; printf \"%.1fx\", r}")
    printf '%-6s %-7s %-6s %12s %12s %8s %12s %12s\n' "$k" "$p" "$frames" "${step[new]} s" \
      "${step[base]} s" "$ratio" "${build[new]} s" "${build[base]} s"
  done
  if [ "$k" -le "$runLevels" ]; then
    steps=$((run << k))
    # shellcheck disable=SC2086
    tn=$(seconds "$new" $opts --precision double --threads "$threads" --steps "$steps")
    # shellcheck disable=SC2086
    tb=$(seconds "$base" $opts --precision double --threads "$threads" --steps "$steps")
    echo "level $k run of $steps double steps: new $tn s, base $tb s" \
      "($(awk "BEGIN{printf \"%.1fx\", $tb / $tn}"))"
  fi
done
last=${levels##* }
/usr/bin/time -v "$new" --resume "$dir/state$last.json" --precision double --threads "$threads" \
  --steps 1 2> "$dir/mem" > /dev/null
echo "level $last peak memory (this build, resume and one step): $(grep 'Maximum resident' "$dir/mem" | awk '{print $NF}') kB"
