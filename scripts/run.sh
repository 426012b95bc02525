#!/usr/bin/env bash
# Installs what is missing, builds Tarvelon and starts the calculator.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=${TARVELON_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELON_TESTS=OFF -DTARVELON_BENCH=OFF
cmake --build "$build" -j"$(nproc)"

if [ -x "$build/app/tarvelon" ]; then
  exec "$build/app/tarvelon" "$@"
fi
# Until the window is built, the batch tool shows the solved default model.
exec "$build/app/tarvelon-batch" "$@"
