#!/usr/bin/env bash
# The packages as a user gets them (not part of the test command: it builds
# the packages and a Debian root, which takes a while and the network):
#   1. scripts/package.sh builds the .debs from a clean checkout;
#   2. lintian checks them (no errors allowed);
#   3. mmdebstrap makes a clean Debian 12 root from this machine's own apt
#      sources, and apt installs the .debs there without their Recommends
#      (what Depends names must be enough);
#   4. inside it: tarvelon-batch --version, a 2-step --json run (the same
#      bytes as the build's own tarvelon-batch gives, when one is given),
#      --field-png without a display, tarvelon-mpi --version, the files in
#      their places (the HTML manual too, loading nothing from the network); the Python module imported by Debian's python3 and two
#      steps of it (the bytes of the packaged tarvelon-batch's JSON); and the window under Xvfb with a case file on its command
#      line: its title names the file, and a screenshot is kept to look at
#      (the panel shows the file's parameters).
# Usage: scripts/package-test.sh [OUT] [REFERENCE-TARVELON-BATCH]
# OUT (default build-package/test) keeps the packages, lintian's output,
# the log and the screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."

out=$(realpath -m "${1:-build-package/test}")
reference=${2:-}
mkdir -p "$out"
log=$out/package-test.log
exec > >(tee "$log") 2>&1

step() { echo; echo "=== $* ($(date -u +%H:%M:%S))"; }
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
[ "$(id -u)" -eq 0 ] || { echo "package-test: run as root (mmdebstrap, chroot)"; exit 2; }

step "building the packages"
rm -f "$out"/*.deb
bash scripts/package.sh "$out"
debs=("$out"/*.deb)

step "lintian"
for deb in "${debs[@]}"; do
  dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
done
lintian --fail-on error --display-info "${debs[@]}" | tee "$out/lintian.txt" || fail "lintian reports errors"

step "a clean Debian 12 root (mmdebstrap, the machine's apt sources)"
root=$out/root
cleanup() {
  for m in dev/pts dev proc sys tmp; do
    mountpoint -q "$root/$m" 2>/dev/null && umount -l "$root/$m"
  done
  return 0
}
trap cleanup EXIT
cleanup
rm -rf "$root"
# The sources as this machine has them (its sources.list and the files of
# sources.list.d, one-line or deb822), with the test's own tools: a virtual
# display, a screenshot, the window list.
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  if [ -s "$f" ] && grep -qv '^\s*\(#\|$\)' "$f"; then
    sources+=("$f")
  fi
done
echo "apt sources: ${sources[*]}"
nice mmdebstrap --mode=root --variant=apt --format=directory \
  --include=xvfb,xauth,x11-apps,x11-utils,netpbm \
  bookworm "$root" "${sources[@]}"

mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount -t tmpfs tmpfs "$root/tmp"
inside() { chroot "$root" env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME=/root LANG=C.UTF-8 "$@"; }

step "installing the packages with apt (no Recommends)"
mkdir -p "$root/tmp/debs"
cp "${debs[@]}" "$root/tmp/debs/"
inside apt-get update -q
# (The file names are expanded inside the root.)
inside sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  /tmp/debs/*.deb'
inside dpkg -l 'tarvelon*' | tail -n 3

step "the installed files"
for f in /usr/bin/tarvelon /usr/bin/tarvelon-batch /usr/bin/tarvelon-mpi \
  /usr/share/man/man1/tarvelon.1.gz /usr/share/man/man1/tarvelon-batch.1.gz \
  /usr/share/man/man1/tarvelon-mpi.1.gz /usr/share/applications/org.tarvelon.Tarvelon.desktop \
  /usr/share/metainfo/org.tarvelon.Tarvelon.metainfo.xml /usr/share/mime/packages/tarvelon.xml \
  /usr/share/icons/hicolor/256x256/apps/tarvelon.png /usr/share/icons/hicolor/scalable/apps/tarvelon.svg \
  /usr/share/bash-completion/completions/tarvelon-batch /usr/share/doc/tarvelon/copyright \
  /usr/share/doc/tarvelon-batch/changelog.Debian.gz /usr/share/doc/tarvelon/README.md \
  /usr/lib/python3/dist-packages/tarvelon/__init__.py /usr/lib/python3/dist-packages/tarvelon/__init__.pyi \
  /usr/share/doc/python3-tarvelon/copyright /usr/share/doc/tarvelon/html/index.html \
  /usr/share/doc/tarvelon/html/tutorials/first-answer.html; do
  [ -e "$root$f" ] && echo "ok $f" || fail "missing $f"
done
# The window opens the manual from the disk: no page may need the network for
# its scripts, styles or pictures.
if grep -rlE '<(script|link|img)[^>]*(src|href)="https?://' "$root/usr/share/doc/tarvelon/html" \
  --include='*.html' >"$out/manual-online.txt"; then
  fail "manual pages load from the network: $(head -3 "$out/manual-online.txt" | tr '\n' ' ')"
else
  echo "ok the manual's pages load nothing from the network"
fi

step "tarvelon-batch --version, tarvelon-mpi --version, tarvelon --version"
for p in tarvelon-batch tarvelon-mpi tarvelon; do
  inside "$p" --version || fail "$p --version"
done

step "a 2-step run as JSON"
inside tarvelon-batch --steps 2 --json >"$out/run.json" || fail "tarvelon-batch --steps 2 --json"
head -c 300 "$out/run.json"; echo " ..."
grep -q '"ModelStep": 2,' "$out/run.json" || fail "the run did not reach step 2"
grep -q '"program_version": "' "$out/run.json" || fail "no program_version in the JSON"
if [ -n "$reference" ]; then
  "$reference" --steps 2 --json >"$out/run-reference.json"
  if cmp "$out/run.json" "$out/run-reference.json"; then
    echo "the packaged program gives the bytes of $reference"
  else
    fail "the packaged program's JSON differs from $reference's"
  fi
fi

step "the Python module: import, two steps"
inside python3 -c 'import tarvelon; print("tarvelon", tarvelon.__version__)' || fail "import tarvelon"
inside python3 -c 'import sys, tarvelon
m = tarvelon.Model()
m.step(2)
sys.stdout.write(m.to_json())' >"$out/run-python.json" || fail "two steps in Python"
if cmp "$out/run.json" "$out/run-python.json"; then
  echo "the module's two steps give the bytes of the packaged tarvelon-batch"
else
  fail "the module's JSON differs from the packaged tarvelon-batch's"
fi

step "--field-png without a display"
inside tarvelon-batch --steps 2 --field 0.5,1.5,41,0,0.8,21 --field-png /tmp/field.png ||
  fail "--field-png"
cp "$root/tmp/field.png" "$out/field.png" 2>/dev/null || true
[ "$(head -c 8 "$out/field.png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  fail "field.png is not a PNG"

step "the window under Xvfb with a case file on its command line"
# A case whose parameters differ from the defaults, written by the packaged
# batch tool itself.
inside tarvelon-batch --set TubeLength=1.3 --set TubeRadius=0.12 --set CircleCount=10 \
  --save-case /tmp/package-case.json >/dev/null || fail "--save-case"
inside sh -c 'Xvfb :77 -screen 0 1280x1024x24 -nolisten tcp >/tmp/xvfb.log 2>&1 & echo $! >/tmp/xvfb.pid'
sleep 3
inside sh -c 'DISPLAY=:77 tarvelon /tmp/package-case.json >/tmp/window.log 2>&1 & echo $! >/tmp/window.pid'
sleep 15
inside sh -c 'DISPLAY=:77 xwininfo -root -tree' >"$out/windows.txt" || true
grep -q 'package-case.json' "$out/windows.txt" && echo "the window's title names package-case.json" ||
  fail "no window titled with package-case.json"
inside sh -c 'DISPLAY=:77 xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng' >"$out/window.png" ||
  fail "screenshot"
echo "the window's output:"
cat "$root/tmp/window.log" || true
inside sh -c 'kill $(cat /tmp/window.pid); sleep 1; kill $(cat /tmp/xvfb.pid)' || true
sleep 1

step "result"
ls -l "$out"
if [ "$failed" -eq 0 ]; then
  echo "package-test: every check passed (look at $out/window.png: the panel shows TubeLength 1.3, TubeRadius 0.12, CircleCount 10)"
else
  echo "package-test: FAILED"
fi
exit $failed
