#!/usr/bin/env bash
# Each program answers --version and --help with status 0 and nothing on
# stderr, without a display and outside mpirun (as help2man runs them): the
# version line is "<program> <the version project() sets>".
# Usage: version.sh VERSION PROGRAM...
set -u
version=$1
shift
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
for program in "$@"; do
  name=$(basename "$program")
  for option in --version --help; do
    err=$(mktemp)
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" "$option" 2>"$err")
    status=$?
    [ "$status" -eq 0 ] || fail "$name $option: status $status"
    [ ! -s "$err" ] || fail "$name $option wrote on stderr: $(cat "$err")"
    rm -f "$err"
    if [ "$option" = --version ]; then
      [ "$out" = "$name $version" ] || fail "$name --version printed '$out', not '$name $version'"
    else
      grep -q -- '--version' <<<"$out" || fail "$name --help does not list --version"
      grep -q "^Usage: $name" <<<"$out" || fail "$name --help does not start with its usage"
    fi
  done
done
exit $failed
