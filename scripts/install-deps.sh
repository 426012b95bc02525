#!/usr/bin/env bash
# Installs the Debian 12 packages Tarvelon needs, only those that are missing,
# and makes the Russian locale that the tests run the number rule under.
# With --tests also what only the tests use (VTK's Python package, to read
# the exported files back with VTK's own readers; the validators of the
# desktop entry, the metainfo and the MIME type). With --package what
# scripts/package.sh and scripts/package-test.sh use (dpkg-shlibdeps, lintian,
# mmdebstrap).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins libqt6opengl6-dev libgl-dev libglu1-mesa-dev qt6-charts-dev
  qt6-translations-l10n  # Qt's own buttons and file dialogs in Russian (qtbase_ru.qm)
  # The window's English texts: lupdate, lrelease and Qt6LinguistTools for CMake.
  qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools
  libgtest-dev libgmock-dev libbenchmark-dev libomp-dev
  libcli11-dev nlohmann-json3-dev zlib1g-dev libhwy-dev libopenmpi-dev openmpi-bin
  xvfb xauth x11-utils libgl1-mesa-dri mesa-utils fonts-dejavu-core fonts-dejavu-extra
  locales clang libclang-rt-14-dev
  help2man  # the man pages, from the programs' --help
  mkdocs  # the manual as HTML, from docs/
  # The Python module (for Debian's /usr/bin/python3) and its tests.
  python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest
)

case "${1:-}" in
  # python3-matplotlib: the Python example's figure.
  --tests) packages+=(python3-vtk9 desktop-file-utils appstream shared-mime-info libglib2.0-bin
                      python3-matplotlib) ;;
  --package) packages+=(dpkg-dev lintian mmdebstrap file) ;;
esac

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
  echo "install-deps: making the ru_RU.UTF-8 locale"
  as_root localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
fi
