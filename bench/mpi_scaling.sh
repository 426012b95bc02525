#!/usr/bin/env bash
# One step at 1000 free frames (packed, exact) on 1 rank x 1 thread and on
# 2 ranks x 1 thread: the medians of 3 steps and the speed-up; the checksums
# of the two must be equal (the same bits).
# Usage: bench/mpi_scaling.sh [BUILD_DIR] [FRAMES]
set -euo pipefail
build=${1:-build}
frames=${2:-1000}
bench=$build/bench/tarvelon_bench_mpi_step
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMP_NUM_THREADS=1
one=$(mpirun -q --oversubscribe -np 1 "$bench" "$frames" 3)
two=$(mpirun -q --oversubscribe -np 2 --bind-to core "$bench" "$frames" 3)
echo "$one"
echo "$two"
median() { sed -n 's/.*step median \([0-9.]*\) s.*/\1/p'; }
checksum() { sed -n 's/.*checksum \([0-9a-f]*\).*/\1/p'; }
t1=$(echo "$one" | median)
t2=$(echo "$two" | median)
awk -v a="$t1" -v b="$t2" 'BEGIN { printf "speed-up 2 ranks / 1 rank: %.2fx\n", a / b }'
if [ "$(echo "$one" | checksum)" != "$(echo "$two" | checksum)" ]; then
  echo "the checksums differ: not the same bits" >&2
  exit 1
fi
echo "same bits"
