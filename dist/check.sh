#!/usr/bin/env bash
# The quick checks of the installed files, one a CTest test:
#   check.sh desktop FILE          desktop-file-validate
#   check.sh metainfo FILE         appstreamcli validate --no-net
#   check.sh mime FILE             the MIME type wins over *.json (gio)
#   check.sh man DIR PROGRAM...    the man pages made without help2man warnings
#   check.sh completion FILE PROGRAM   bash completion of tarvelon-batch
# Status 77 (CTest: skipped), with the reason, when a tool is not installed.
set -u
what=$1
shift
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
needs() {
  if ! command -v "$1" >/dev/null; then
    echo "SKIPPED: $1 is not installed (apt install $2)"
    exit 77
  fi
}

case $what in
  desktop)
    needs desktop-file-validate desktop-file-utils
    # Hints (several main categories) are no faults; errors and warnings are.
    out=$(desktop-file-validate "$1" 2>&1)
    status=$?
    printf '%s\n' "$out"
    [ "$status" -eq 0 ] || fail "desktop-file-validate: status $status"
    ! grep -qE ': (error|warning):' <<<"$out" || fail "desktop-file-validate reports a fault"
    grep -qx 'Exec=tarvelon %f' "$1" || fail "Exec is not 'tarvelon %f'"
    ;;
  metainfo)
    needs appstreamcli appstream
    appstreamcli validate --no-net --pedantic "$1" || fail "appstreamcli validate"
    ;;
  mime)
    needs update-mime-database shared-mime-info
    needs gio libglib2.0-bin
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
    mkdir -p "$dir/mime/packages"
    cp "$1" "$dir/mime/packages/tarvelon.xml"
    XDG_DATA_DIRS="$dir" update-mime-database "$dir/mime" >/dev/null 2>&1 ||
      fail "update-mime-database"
    printf '{\n  "format": "tarvelon-case",\n  "version": 4\n}\n' >"$dir/case.json"
    printf '{\n  "format": "tarvelon-checkpoint",\n  "version": 4\n}\n' >"$dir/state.json"
    printf '{\n  "format": "something-else"\n}\n' >"$dir/other.json"
    cp "$dir/case.json" "$dir/case-without-suffix"
    for pair in case.json:application/x-tarvelon-case state.json:application/x-tarvelon-checkpoint \
      other.json:application/json case-without-suffix:application/x-tarvelon-case; do
      file=${pair%%:*} expected=${pair#*:}
      type=$(XDG_DATA_DIRS="$dir:/usr/share" gio info -a standard::content-type "$dir/$file" |
        sed -n 's/.*standard::content-type: //p')
      [ "$type" = "$expected" ] || fail "$file is '$type', not $expected"
    done
    ;;
  man)
    needs help2man help2man
    dir=$1
    shift
    made=0
    for program in "$@"; do
      [ -e "$dir/$program.1.log" ] || continue  # not built here
      made=1
      if [ -s "$dir/$program.1.log" ]; then
        fail "help2man warned for $program: $(cat "$dir/$program.1.log")"
      fi
      page=$(gzip -dc "$dir/$program.1.gz") || {
        fail "no page $dir/$program.1.gz"
        continue
      }
      upper=$(tr '[:lower:]' '[:upper:]' <<<"$program")
      grep -q "^\.TH \"\?${upper}\"\? " <<<"$page" || fail "$program: no .TH line"
      grep -q '^\.SH OPTIONS' <<<"$page" || grep -q '^\.SS "Options:"' <<<"$page" ||
        fail "$program: no options in its page"
      grep -qF -- '\-\-version' <<<"$page" || fail "$program: --version is not in its page"
      # help2man reads the help as UTF-8 (the Russian texts in it).
      ! grep -q '??' <<<"$page" || fail "$program: characters lost in its page"
    done
    [ "$made" -eq 1 ] || {
      echo "SKIPPED: no man pages were made (help2man was missing at configure time)"
      exit 77
    }
    ;;
  completion)
    # No bash-completion needed: the script uses bash's own compgen.
    source "$1"
    program=$2
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
    cd "$dir" || exit 1
    touch case-a.json case-b.json && mkdir out-dir
    offered() {
      COMP_WORDS=("$program" "$@")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMPREPLY=()
      _tarvelon_batch
      ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
    }
    expect() {
      local want=$1
      shift
      local got
      got=$(offered "$@")
      [ "$got" = "$want" ] || fail "[$*] offers '$got', not '$want'"
    }
    expect "--capture-depth --capture-distance --capture-frozen --capture-report --case " --ca
    expect "case-a.json case-b.json " --case case
    expect "case-a.json case-b.json out-dir " --save-state ""
    expect "out-dir " --vtk ""
    expect "" --steps ""
    expect "TubeLength= TubeRadius= TubeRadiusOuter= TubeSpeed= " --set Tu
    expect "--out " --sweep x --o
    expect "case-a.json case-b.json " --sweep case
    expect "out-dir " --compare out-dir ""
    expect "--version " --vers
    ;;
  *)
    echo "unknown check $what"
    exit 2
    ;;
esac
exit $failed
