#!/usr/bin/env bash
# Installs what is missing, builds Tarvelon and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=${TARVELON_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELON_WERROR=ON
cmake --build "$build" -j"$(nproc)"

# Window and 3D tests need a display: run the whole suite under a virtual one.
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)"
