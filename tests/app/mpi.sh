#!/usr/bin/env bash
# tarvelon-mpi against tarvelon-batch: one run split among 2 and 3 processes
# prints the batch tool's output character for character; a sweep under
# mpirun gives the batch tool's summary, survives a dead rank and is
# completed by a rerun; a bad sweep file is refused once, before any run.
# A convergence study under mpirun prints the batch tool's table.
# Usage: mpi.sh CASE BATCH MPI (CASE: run, sweep, convergence, refusals).
set -u
what=$1
batch=$2
mpi=$3
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
# One core each would be too few on a small machine; the results do not care.
run_mpi() {
  local np=$1
  shift
  mpirun -q --oversubscribe -np "$np" "$mpi" "$@"
}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

same_as_batch() {
  local np=$1
  shift
  "$batch" "$@" > "$dir/batch.out" 2> "$dir/batch.err"
  local bs=$?
  run_mpi "$np" "$@" > "$dir/mpi.out" 2> "$dir/mpi.err"
  local ms=$?
  [ "$bs" -eq "$ms" ] || fail "-np $np $*: exit status $ms, tarvelon-batch $bs"
  cmp -s "$dir/batch.out" "$dir/mpi.out" || {
    fail "-np $np $*: the output differs from tarvelon-batch's"
    diff "$dir/batch.out" "$dir/mpi.out" | head -5
  }
  [ -s "$dir/batch.out" ] || fail "$*: tarvelon-batch printed nothing"
}

case "$what" in
run)
  for np in 2 3; do
    same_as_batch "$np" --steps 30 --json
    same_as_batch "$np" --steps 30 --json --set TubeSpeed=1
    same_as_batch "$np" --steps 20 --json --threads 1
    same_as_batch "$np" --steps 20 --json --threads 2 --set TubeSpeed=1
    same_as_batch "$np" --steps 20 --avg-point 0.7,0.1,0 --avg-point 0.6,0,0.05 \
      --avg-point 1,0.3,0 --probe 1,0,0 --probe 0.8,0.2,0 --json
    same_as_batch "$np" --steps 20 --precision double --json
    same_as_batch "$np" --steps 12 --step-order 2 --json --threads 2
    same_as_batch "$np" --steps 4 --evaluation plain --json
    # The time averages: the axis every step, the grid every 3rd, the points.
    same_as_batch "$np" --steps 15 --average-from 0.1 --average-every 3 --centreline 0,0.4,5 \
      --avg-point 0.7,0.1,0 --field 0.4,0.8,4,0,0.3,3 --field-csv "$dir/avg-$np.csv"
    "$batch" --steps 15 --average-from 0.1 --average-every 3 --avg-point 0.7,0.1,0 \
      --field 0.4,0.8,4,0,0.3,3 --field-csv "$dir/avg-batch.csv" --json > "$dir/avg-batch.json"
    run_mpi "$np" --steps 15 --average-from 0.1 --average-every 3 --avg-point 0.7,0.1,0 \
      --field 0.4,0.8,4,0,0.3,3 --field-csv "$dir/avg-mpi.csv" --json > "$dir/avg-mpi.json"
    cmp -s "$dir/avg-batch.csv" "$dir/avg-mpi.csv" || fail "-np $np: the averaged field differs"
    cmp -s "$dir/avg-batch.json" "$dir/avg-mpi.json" || fail "-np $np: the time averages differ"
    grep -q '"time_averages"' "$dir/avg-mpi.json" || fail "-np $np: no time averages"
    # The summary and the reports, not only the JSON.
    same_as_batch "$np" --steps 10 --avg-point 0.7,0.1,0 --probe 1,0,0 \
      --flow-line 1,0.1,0,1,0.02 --report free-frames --report avg-speed
  done
  # The files: a checkpoint, its resumption and the history, written by rank 0 only.
  "$batch" --steps 12 --avg-point 0.7,0.1,0 --probe 1,0,0 --history "$dir/b.csv" \
    --save-state "$dir/b.state" > /dev/null
  run_mpi 3 --steps 12 --avg-point 0.7,0.1,0 --probe 1,0,0 --history "$dir/m.csv" \
    --save-state "$dir/m.state" > /dev/null
  cmp -s "$dir/b.csv" "$dir/m.csv" || fail "the history differs"
  cmp -s "$dir/b.state" "$dir/m.state" || fail "the checkpoint differs"
  same_as_batch 2 --resume "$dir/b.state" --steps 8 --json
  # The tree mode past a thousand free frames, where its tree of targets
  # shares the work: the bits of one process, for 1 and 2 threads.
  fixture="$(dirname "$0")/../model/fixtures/state-1020-frames.json"
  same_as_batch 2 --resume "$fixture" --precision tree --steps 2 --json --threads 1
  same_as_batch 3 --resume "$fixture" --precision tree --steps 2 --json --threads 2
  # Bad input: exit 2, the message once, nothing on stdout.
  run_mpi 3 --set CircleCount=11 > "$dir/bad.out" 2> "$dir/bad.err"
  status=$?
  [ "$status" -eq 2 ] || fail "bad input: exit status $status, expected 2"
  [ ! -s "$dir/bad.out" ] || fail "bad input printed on stdout"
  n=$(grep -c '^tarvelon-mpi: ' "$dir/bad.err")
  [ "$n" -eq 1 ] || { fail "bad input: $n messages, expected 1"; cat "$dir/bad.err"; }
  # A file rank 0 cannot write ends every rank with its message, once.
  run_mpi 3 --steps 5 --history "$dir/no/such/folder/h.csv" > /dev/null 2> "$dir/write.err"
  status=$?
  [ "$status" -ne 0 ] || fail "an unwritable history: exit status 0"
  n=$(grep -c "no/such/folder/h.csv" "$dir/write.err")
  [ "$n" -eq 1 ] || { fail "an unwritable history: $n messages naming it, expected 1"; cat "$dir/write.err"; }
  ;;

sweep)
  "$batch" --save-case "$dir/base.json" > /dev/null
  # Two supply speeds by three ring radii.
  cat > "$dir/six.json" <<'JSON'
{"base": "base.json", "vary": {"InflowSpeed": [0.5, 1], "InflowR2": [0.36, 0.38, 0.4]},
 "steps": 6, "avg_points": [[0.7, 0.1, 0]], "probes": [[1, 0, 0]], "centreline": [0, 1, 3]}
JSON
  "$batch" --sweep "$dir/six.json" --out "$dir/batch" --threads 2 > /dev/null 2>&1 ||
    fail "tarvelon-batch --sweep failed"
  run_mpi 3 --sweep "$dir/six.json" --out "$dir/mpi" > "$dir/first.out" 2> "$dir/first.err"
  status=$?
  [ "$status" -eq 0 ] || { fail "the sweep: exit status $status"; cat "$dir/first.err"; }
  folders=$(find "$dir/mpi" -name result.json | wc -l)
  [ "$folders" -eq 6 ] || fail "$folders finished folders, expected 6"
  rows=$(($(wc -l < "$dir/mpi/summary.csv") - 1))
  [ "$rows" -eq 6 ] || fail "$rows rows in the summary, expected 6"
  cmp -s "$dir/batch/summary.csv" "$dir/mpi/summary.csv" ||
    fail "the summary differs from tarvelon-batch's"
  [ -z "$(find "$dir/mpi" -name running)" ] || fail "markers left after a complete sweep"
  grep -q 'ran: 6, not finished: 0' "$dir/first.out" || fail "the count: $(cat "$dir/first.out")"

  # Rank 1 dies when given its first run (a second one may never come its
  # way: the other worker may take every run left while rank 1 computes its
  # first on a loaded machine); the rerun names that run and computes only
  # what is missing. The other worker's run may have been under way too.
  TARVELON_MPI_TEST_EXIT=1:1 run_mpi 3 --sweep "$dir/six.json" --out "$dir/killed" \
    > /dev/null 2> "$dir/killed.err"
  status=$?
  [ "$status" -ne 0 ] || fail "a dead rank: exit status 0"
  done=$(find "$dir/killed" -name result.json | wc -l)
  [ "$done" -le 5 ] || fail "$done runs finished before the rank died"
  marker=$(grep -lx 'rank 1' $(find "$dir/killed" -name running) /dev/null)
  [ "$(echo "$marker" | wc -w)" -eq 1 ] || fail "the dead rank's markers: $marker"
  id=$(basename "$(dirname "$marker")")
  run_mpi 3 --sweep "$dir/six.json" --out "$dir/killed" > "$dir/rerun.out" 2> "$dir/rerun.err"
  status=$?
  [ "$status" -eq 0 ] || { fail "the rerun: exit status $status"; cat "$dir/rerun.err"; }
  grep -q "skipped (finished before): $done, ran: $((6 - done)), not finished: 0" "$dir/rerun.out" ||
    fail "the rerun: $(cat "$dir/rerun.out")"
  n=$(grep -c "^tarvelon-mpi: not finished last time: $id (rank 1)$" "$dir/rerun.err")
  [ "$n" -eq 1 ] || { fail "the rerun names the dead rank's run $n times"; cat "$dir/rerun.err"; }
  cmp -s "$dir/batch/summary.csv" "$dir/killed/summary.csv" ||
    fail "the completed summary differs from tarvelon-batch's"

  # One process runs everything itself.
  run_mpi 1 --sweep "$dir/six.json" --out "$dir/one" > /dev/null 2>&1 || fail "-np 1 sweep"
  cmp -s "$dir/batch/summary.csv" "$dir/one/summary.csv" || fail "-np 1: the summary differs"
  ;;

convergence)
  # A 3-level study on 2 and 3 processes: the table of tarvelon-batch's, the
  # finest level handed out first; a rank that dies at its first run leaves a
  # run that a rerun completes, to the same table.
  study=(--convergence 3 --steps 6 --precision double --average-from 0.12 --repeats 2)
  table() { sed -e '/^summary: /d' -e 's/ ([0-9]* s of wall time)$//' "$1"; }
  "$batch" "${study[@]}" --out "$dir/batch" > "$dir/batch.out" 2> "$dir/batch.err" ||
    { fail "tarvelon-batch --convergence failed"; cat "$dir/batch.err"; }
  grep -q '^q_ratio ' "$dir/batch.out" || fail "tarvelon-batch printed no table"
  for np in 2 3; do
    run_mpi "$np" "${study[@]}" --out "$dir/mpi$np" > "$dir/mpi.out" 2> "$dir/mpi.err"
    status=$?
    [ "$status" -eq 0 ] || { fail "-np $np study: exit status $status"; cat "$dir/mpi.err"; }
    cmp -s <(table "$dir/batch.out") <(table "$dir/mpi.out") || {
      fail "-np $np: the study's table differs from tarvelon-batch's"
      diff <(table "$dir/batch.out") <(table "$dir/mpi.out") | head -5
    }
    cmp -s "$dir/batch/convergence.csv" "$dir/mpi$np/convergence.csv" ||
      fail "-np $np: convergence.csv differs"
    first=$(grep -m1 '^\[1/6\]' "$dir/mpi.err")
    case "$first" in
    *CircleCount=48*) ;;
    *) fail "-np $np: the first run finished was not of the finest level: $first" ;;
    esac
    [ -z "$(find "$dir/mpi$np" -name running)" ] || fail "-np $np: markers left"
  done
  TARVELON_MPI_TEST_EXIT=1:1 run_mpi 3 "${study[@]}" --out "$dir/killed" > /dev/null 2>&1
  # The other worker's run may have been under way too when the job ended.
  grep -qx 'rank 1' $(find "$dir/killed" -name running) /dev/null || fail "the dead rank left no marker"
  run_mpi 3 "${study[@]}" --out "$dir/killed" > "$dir/rerun.out" 2> "$dir/rerun.err"
  status=$?
  [ "$status" -eq 0 ] || { fail "the study's rerun: exit status $status"; cat "$dir/rerun.err"; }
  grep -q 'not finished last time: .* (rank 1)$' "$dir/rerun.err" ||
    fail "the rerun does not name the dead rank's run"
  grep -q ', not finished: 0$' "$dir/rerun.out" || fail "the rerun: $(tail -2 "$dir/rerun.out")"
  cmp -s <(table "$dir/batch.out" | grep -v '^runs: ') <(table "$dir/rerun.out" | grep -v '^runs: ') ||
    fail "the completed study's table differs from tarvelon-batch's"
  # Refining until answered: a level at a time on the same workers, to
  # tarvelon-batch's table and exit status (3: the budget of levels ended).
  refine=(--convergence 1 --max-level 2 --convergence-target 0 --steps 4 --precision double
    --average-from 0.08 --repeats 2)
  "$batch" "${refine[@]}" --out "$dir/rbatch" > "$dir/rbatch.out" 2> "$dir/rbatch.err"
  bs=$?
  [ "$bs" -eq 3 ] || { fail "tarvelon-batch's refining study: exit status $bs, expected 3"; cat "$dir/rbatch.err"; }
  run_mpi 3 "${refine[@]}" --out "$dir/rmpi" > "$dir/rmpi.out" 2> "$dir/rmpi.err"
  ms=$?
  [ "$ms" -eq 3 ] || { fail "-np 3 refining study: exit status $ms, expected 3"; cat "$dir/rmpi.err"; }
  cmp -s <(table "$dir/rbatch.out") <(table "$dir/rmpi.out") || {
    fail "-np 3: the refining study's table differs from tarvelon-batch's"
    diff <(table "$dir/rbatch.out") <(table "$dir/rmpi.out") | head -5
  }
  cmp -s "$dir/rbatch/convergence.csv" "$dir/rmpi/convergence.csv" ||
    fail "-np 3: the refining study's convergence.csv differs"
  grep -q 'adding level 2$' "$dir/rmpi.err" || fail "-np 3: the refining study added no level"
  # Its refusals, once, on rank 0, before any run.
  for bad in "--max-level 9" "--max-level -1" "--time-budget 0" \
    "--time-budget x" "--max-level 2 --convergence-figures nope"; do
    # shellcheck disable=SC2086
    run_mpi 3 --convergence 1 --steps 6 $bad --out "$dir/never" > /dev/null 2> "$dir/bad.err"
    status=$?
    [ "$status" -eq 2 ] || fail "$bad: exit status $status, expected 2"
    n=$(grep -c '^tarvelon-mpi: ' "$dir/bad.err")
    [ "$n" -eq 1 ] || { fail "$bad: $n messages, expected 1"; cat "$dir/bad.err"; }
    [ ! -e "$dir/never" ] || fail "$bad: the output folder was made"
  done
  run_mpi 3 --convergence 3 --steps 6 > /dev/null 2> "$dir/noout.err"
  status=$?
  [ "$status" -eq 2 ] || fail "a study without --out: exit status $status, expected 2"
  n=$(grep -c '^tarvelon-mpi: --convergence needs --out' "$dir/noout.err")
  [ "$n" -eq 1 ] || { fail "a study without --out: $n messages, expected 1"; cat "$dir/noout.err"; }
  ;;

refusals)
  "$batch" --save-case "$dir/base.json" > /dev/null
  printf '%s' '{"base": "base.json", "vary": {"InflowSpeed": [0.5, "x"]}, "steps": 2}' \
    > "$dir/bad.json"
  run_mpi 3 --sweep "$dir/bad.json" --out "$dir/out" > "$dir/bad.out" 2> "$dir/bad.err"
  status=$?
  [ "$status" -eq 2 ] || fail "a bad sweep file: exit status $status, expected 2"
  n=$(grep -c '^tarvelon-mpi: .*bad.json: "vary"."InflowSpeed"\[1\]: ' "$dir/bad.err")
  [ "$n" -eq 1 ] || { fail "a bad sweep file: $n messages naming the entry, expected 1"; cat "$dir/bad.err"; }
  [ ! -e "$dir/out" ] || fail "a bad sweep file made the output folder"
  # Bad levels and budgets of a sweep file, refused the same way.
  for body in '"vary": {}, "level": 6' '"convergence": {"levels": 2, "max_level": 7}' \
    '"convergence": {"levels": 2, "time_budget": -1}'; do
    printf '{"base": "base.json", "steps": 2, %s}' "$body" > "$dir/bad.json"
    run_mpi 3 --sweep "$dir/bad.json" --out "$dir/out" > /dev/null 2> "$dir/bad.err"
    status=$?
    [ "$status" -eq 2 ] || fail "$body: exit status $status, expected 2"
    n=$(grep -c '^tarvelon-mpi: .*bad.json: ' "$dir/bad.err")
    [ "$n" -eq 1 ] || { fail "$body: $n messages, expected 1"; cat "$dir/bad.err"; }
    [ ! -e "$dir/out" ] || fail "$body: the output folder was made"
  done
  # A case the model refuses is a row with its message; the others go on.
  printf '%s' '{"base": "base.json", "vary": {"CircleRibsCount": [16, 4]}, "steps": 2}' \
    > "$dir/refused.json"
  run_mpi 2 --sweep "$dir/refused.json" --out "$dir/ref" > /dev/null 2>&1
  status=$?
  [ "$status" -eq 1 ] || fail "a refused case: exit status $status, expected 1"
  grep -q 'вырождена' "$dir/ref/summary.csv" || fail "the refused case's message is not in the summary"
  [ "$(find "$dir/ref" -name result.json | wc -l)" -eq 2 ] || fail "a refused case: not 2 results"
  # The dry run lists on rank 0 alone.
  "$batch" --sweep "$dir/refused.json" --dry-run > "$dir/dry.batch"
  run_mpi 3 --sweep "$dir/refused.json" --dry-run > "$dir/dry.mpi"
  cmp -s "$dir/dry.batch" "$dir/dry.mpi" || fail "the dry run differs"
  ;;
*)
  echo "unknown case $what"
  exit 2
  ;;
esac
[ "$failures" -eq 0 ] || exit 1
echo "ok: $what"
