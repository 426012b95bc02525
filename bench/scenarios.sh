#!/usr/bin/env bash
# Long-run scenarios of tarvelon-batch, each with its total time, the time of
# its last step, the free frames at the end and the peak memory:
#   S  the default parameters, 3000 steps
#   B  the flow blown out of the tube (TubeSpeed = 1), 400 steps (1200 free frames)
# Usage: bench/scenarios.sh [BUILD_DIR] [S|B|all] [extra tarvelon-batch options...]
set -euo pipefail
build=${1:-build}
which=${2:-all}
shift $(( $# > 2 ? 2 : $# ))
batch="$build/app/tarvelon-batch"
if [ "$which" = S ] || [ "$which" = all ]; then
  echo "scenario S (defaults, 3000 steps) $*"
  "$batch" --steps 3000 --stats "$@" > /dev/null
fi
if [ "$which" = B ] || [ "$which" = all ]; then
  echo "scenario B (TubeSpeed = 1, 400 steps) $*"
  "$batch" --set TubeSpeed=1 --steps 400 --stats "$@" > /dev/null
fi
