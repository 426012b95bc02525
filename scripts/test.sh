#!/usr/bin/env bash
# Installs what is missing, builds Tarvelon and runs every test:
#   1. the whole suite (model, io, analysis, run, batch tool, windows and 3D view) under a
#      virtual display;
#   2. the non-window tests again, built with AddressSanitizer and
#      UndefinedBehaviorSanitizer (any report fails);
#   3. each fuzz target for a bounded minute.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
passed=0
# Runs a ctest command, shows its output and adds its test count to $passed
# (a failure stops the script).
counted() {
  local log
  log=$(mktemp)
  "$@" 2>&1 | tee "$log"
  passed=$(( passed + $(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1) ))
  rm -f "$log"
}

bash scripts/install-deps.sh --tests

build=${TARVELON_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELON_WERROR=ON
cmake --build "$build" -j"$(nproc)"
# Window and 3D tests need a display: run the whole suite under a virtual one.
counted xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)"

asan=${TARVELON_ASAN_DIR:-build-asan}
cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVELON_SANITIZE=ON \
  -DTARVELON_GUI=OFF -DTARVELON_BENCH=OFF -DTARVELON_WERROR=ON
cmake --build "$asan" -j"$(nproc)"
counted env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$asan" --output-on-failure --no-tests=error -j"$(nproc)"

bash scripts/fuzz.sh -max_total_time=60
passed=$(( passed + 3 ))

echo "test.sh: all stages passed in $(( $(date +%s) - started )) s"
echo "tests: $passed passed, 0 failed"
