#!/usr/bin/env bash
# Ctrl-C during a long batch run ends it after the current step, prints what
# was computed so far, writes the checkpoint asked for and exits with 130;
# the checkpoint resumes.
set -u
batch=$1
out=$(mktemp)
dir=$(mktemp -d)
trap 'rm -rf "$out" "$dir"' EXIT
timeout --preserve-status -s INT 3 "$batch" --steps 1000000 --save-state "$dir/s.json" > "$out"
status=$?
if [ "$status" -ne 130 ]; then
  echo "exit status $status, expected 130"; exit 1
fi
if ! grep -q '^ModelStep = [0-9]*, ' "$out"; then
  echo "no result printed:"; cat "$out"; exit 1
fi
step=$(sed -n 's/^ModelStep = \([0-9]*\), .*/\1/p' "$out")
if ! grep -q "\"ModelStep\": $step," "$dir/s.json"; then
  echo "no checkpoint of step $step written"; exit 1
fi
if ! "$batch" --resume "$dir/s.json" --steps 1 | grep -q "^ModelStep = $((step + 1)), "; then
  echo "the checkpoint does not resume"; exit 1
fi
echo "interrupted at step $step, checkpoint resumed"
