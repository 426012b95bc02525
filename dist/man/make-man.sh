#!/usr/bin/env bash
# Makes PROGRAM's man page from its --help and --version with help2man,
# without a display (the programs answer both before Qt or MPI starts), and
# gzips it (-9n: the same bytes every build). help2man's warnings go to
# OUT.log, which the test dist.man_pages reads.
# Usage: make-man.sh HELP2MAN PROGRAM SUMMARY INCLUDE OUT(.1)
set -euo pipefail
help2man=$1 program=$2 summary=$3 include=$4 out=$5
mkdir -p "$(dirname "$out")"
# (A sanitized build's leak check stays off here: its report is no warning
# of help2man's.)
# The help holds Russian texts: help2man reads it as UTF-8 only in a UTF-8
# locale it is told of.
env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" LC_ALL=C.UTF-8 \
  "$help2man" --locale=C.UTF-8 --no-info --name="$summary" \
  --include="$include" --output="$out" "$program" 2>"$out.log"
gzip -9nf "$out"
