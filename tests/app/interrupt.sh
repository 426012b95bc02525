#!/usr/bin/env bash
# Ctrl-C during a long batch run ends it after the current step, prints what
# was computed so far and exits with 130.
set -u
batch=$1
out=$(mktemp)
timeout --preserve-status -s INT 3 "$batch" --steps 1000000 > "$out"
status=$?
if [ "$status" -ne 130 ]; then
  echo "exit status $status, expected 130"; exit 1
fi
if ! grep -q '^ModelStep = [0-9]*, ' "$out"; then
  echo "no result printed:"; cat "$out"; exit 1
fi
grep '^ModelStep' "$out"
rm -f "$out"
