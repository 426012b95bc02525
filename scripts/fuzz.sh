#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time or number of
# runs. Usage: scripts/fuzz.sh [-max_total_time=60 | -runs=10000000]
set -euo pipefail
cd "$(dirname "$0")/.."
limit=${1:--max_total_time=60}
out=${TARVELON_FUZZ_DIR:-build-fuzz}
mkdir -p "$out"
# The version header CMake would make (tarvelon/core/Version.h), from the
# version project() sets.
version=$(sed -n 's/^project(Tarvelon VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
mkdir -p "$out/generated/tarvelon/core"
sed -e "s/@PROJECT_VERSION@/$version/" -e 's/@TARVELON_BUILD_TYPE@/fuzz/' \
  -e 's/@TARVELON_APP_ID@/org.tarvelon.Tarvelon/' core/Version.h.in \
  >"$out/generated/tarvelon/core/Version.h"
flags=(-std=c++20 -O1 -g -ffp-contract=off -fno-math-errno -fopenmp
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -Icore/include -I"$out/generated" -Imodel/include -Imodel/src -Iio/include -Ianalysis/include
       -Irun/include)
sources=(core/src/*.cpp model/src/*.cpp io/src/*.cpp analysis/src/*.cpp run/src/*.cpp)
for target in number panel case; do
  clang++ "${flags[@]}" "fuzz/fuzz_$target.cpp" "${sources[@]}" -lz -o "$out/fuzz_$target"
done
for target in number panel case; do
  work="$out/corpus_$target"
  mkdir -p "$work"
  echo "fuzz_$target: $limit"
  status=0
  "$out/fuzz_$target" "$work" "fuzz/corpus/$target" "$limit" -max_len=4096 -timeout=10 \
    -print_final_stats=1 > "$out/fuzz_$target.log" 2>&1 || status=$?
  grep -E 'stat::number_of_executed_units|^Done|ERROR|SUMMARY' "$out/fuzz_$target.log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$out/fuzz_$target.log"
    echo "fuzz_$target failed with status $status"
    exit 1
  fi
done
