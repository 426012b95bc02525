#!/usr/bin/env bash
# A sweep killed midway keeps its finished folders and writes the summary of
# what finished; the rerun skips those and runs the rest.
set -u
batch=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat > "$dir/sweep.json" <<'JSON'
{"base": {"format": "tarvelon-case", "version": 1,
  "parameters": {"TubeLength": 1, "TubeRadius": 0.2, "TubeRadiusOuter": 0.5, "TubeSpeed": -1,
                 "CircleCount": 12, "CircleRibsCount": 16, "H": 0.02, "HasInflow": true,
                 "InflowR1": 0.32, "InflowR2": 0.38, "InflowSpeed": 0.5},
  "run": {"dt": 0.04, "average": {"enabled": false, "points": []}, "probe": [1, 0, 0],
          "flow_line": {"start": [1, 0, 0], "length": 1, "step": 0.02}}},
 "vary": {"InflowSpeed": {"from": 0.2, "to": 1.0, "count": 12}},
 "steps": 40, "avg_points": [[0.7, 0.1, 0]]}
JSON
finished() { find "$dir/out" -name result.json 2>/dev/null | wc -l; }
"$batch" --sweep "$dir/sweep.json" --out "$dir/out" --threads 1 > "$dir/first.txt" 2>&1 &
pid=$!
# Stopped once the first run has finished.
for _ in $(seq 1 600); do
  [ "$(finished)" -ge 1 ] && break
  sleep 0.1
done
kill -TERM "$pid"
wait "$pid"
status=$?
if [ "$status" -ne 130 ]; then
  echo "exit status $status, expected 130"; cat "$dir/first.txt"; exit 1
fi
done=$(finished)
if [ "$done" -lt 1 ] || [ "$done" -ge 12 ]; then
  echo "$done runs finished before the kill, expected some but not all"; exit 1
fi
rows=$(grep -c ',не рассчитан$' "$dir/out/summary.csv")
if [ "$rows" -ne $((12 - done)) ]; then
  echo "the summary has $rows unfinished rows, expected $((12 - done))"; exit 1
fi
"$batch" --sweep "$dir/sweep.json" --out "$dir/out" --threads 2 > "$dir/second.txt" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  echo "rerun: exit status $status"; cat "$dir/second.txt"; exit 1
fi
if ! grep -q "runs: 12, skipped (finished before): $done, ran: $((12 - done)), not finished: 0" "$dir/second.txt"; then
  echo "rerun did not skip the $done finished runs:"; cat "$dir/second.txt"; exit 1
fi
if [ "$(finished)" -ne 12 ] || grep -q 'не рассчитан' "$dir/out/summary.csv"; then
  echo "not every run finished after the rerun"; exit 1
fi
echo "killed after $done runs; the rerun did the other $((12 - done))"
