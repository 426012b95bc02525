#!/usr/bin/env bash
# The English translation file is whole: lupdate over ui/ would not change it
# (a text added to the window without its entry, or an entry whose text is
# gone, changes it), it holds no unfinished or empty translation, and lupdate
# finds no text it cannot give a context (a tr() that would never translate).
#
# Usage: check_ts.sh <lupdate> <source tree> <ts file>
set -u
lupdate=$1
tree=$2
ts=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$ts" "$work/copy.ts"
if ! "$lupdate" -locations none -source-language ru_RU -target-language en_US -no-obsolete \
    "$tree/ui" -ts "$work/copy.ts" > "$work/lupdate.log" 2>&1; then
  cat "$work/lupdate.log"
  echo "check_ts: lupdate failed"
  exit 1
fi
status=0
if grep -E "lacks Q_OBJECT|Cannot invoke tr|Discarding unconsumed" "$work/lupdate.log"; then
  echo "check_ts: lupdate cannot place these texts in a context (see above)"
  status=1
fi
if ! cmp -s "$ts" "$work/copy.ts"; then
  diff -u "$ts" "$work/copy.ts" | head -60
  echo "check_ts: lupdate -locations none would change $ts (new or removed texts above);"
  echo "  run it on the file and translate the new entries"
  status=1
fi
if grep -nE 'type="(unfinished|vanished|obsolete)"|<translation */>|<translation></translation>' "$ts"; then
  echo "check_ts: $ts has unfinished, vanished or empty entries (above)"
  status=1
fi
if [ "$status" -eq 0 ]; then
  echo "check_ts: $(grep -c '<source>' "$ts") texts, all translated"
fi
exit "$status"
