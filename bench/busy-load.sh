# Busy processes beside a benchmark's runs (sourced): start_load N [CORES]
# starts N of them, one pinned to each of CORES (a comma-separated list,
# taken in turn) when given; stop_load ends them, as does the script's exit.
load_pids=()
start_load() {
  local n=$1 i
  local -a list=()
  [[ -n ${2:-} ]] && IFS=, read -ra list <<< "$2"
  for ((i = 0; i < n; i++)); do
    if ((${#list[@]})); then
      taskset -c "${list[i % ${#list[@]}]}" yes > /dev/null &
    else
      yes > /dev/null &
    fi
    load_pids+=($!)
  done
}
stop_load() {
  ((${#load_pids[@]})) && kill "${load_pids[@]}" 2>/dev/null
  wait 2>/dev/null || true
  load_pids=()
}
trap stop_load EXIT
