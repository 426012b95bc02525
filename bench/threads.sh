#!/usr/bin/env bash
# Steps against threads, on the machine as it is and beside a load of as many
# busy processes as cores: for each state (or "default": the default case
# from its start) and each mode, M steps on 1, 2, 4 and all threads and by
# default (no --threads), the steps' own time ("total" of --stats), one run
# each.
# Usage: bench/threads.sh [BUILD_DIR] STATE|default ...
#   env: MODES ("double tree"), STEPS (3 from a state, 1000 for default),
#        LOAD ("idle busy"), THREADS ("1 2 4 all default")
set -euo pipefail
build=${1:-build}
shift
batch="$build/app/tarvelon-batch"
[[ -x $batch ]] || { echo "missing $batch (build it first)" >&2; exit 2; }
cores=$(nproc)
modes=${MODES:-"double tree"}
loads=${LOAD:-"idle busy"}
threadList=${THREADS:-"1 2 4 all default"}
source "$(dirname "$0")/busy-load.sh"

echo "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $cores cores;" \
  "commit $(git -C "$(dirname "$0")" rev-parse --short HEAD 2>/dev/null || echo '?')"
printf '%-40s %-6s %-5s' state mode load
for t in $threadList; do printf ' %10s' "$t"; done
printf '\n'
for load in $loads; do
  if [[ $load == busy ]]; then
    start_load "$cores"
  fi
  for state in "$@"; do
    for mode in $modes; do
      printf '%-40s %-6s %-5s' "$(basename "$state")" "$mode" "$load"
      for t in $threadList; do
        args=(--precision "$mode" --stats)
        case $t in
          all) args+=(--threads "$cores") ;;
          default) ;;
          *) args+=(--threads "$t") ;;
        esac
        if [[ $state == default ]]; then
          args+=(--steps "${STEPS:-1000}")
        else
          args+=(--resume "$state" --steps "${STEPS:-3}")
        fi
        total=$("$batch" "${args[@]}" 2>&1 >/dev/null | grep -o 'total [0-9.]* s' | awk '{print $2}')
        printf ' %9ss' "$total"
      done
      printf '\n'
    done
  done
  stop_load
done
