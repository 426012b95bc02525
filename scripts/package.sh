#!/usr/bin/env bash
# Builds the Debian packages tarvelon, tarvelon-batch, tarvelon-mpi and
# python3-tarvelon from a
# clean checkout of this tree's HEAD (uncommitted changes are not packaged),
# in a build folder of their own (Release, no tests or benchmarks), into
# OUT (default: packages/ of the build folder).
# Usage: scripts/package.sh [OUT]
# Environment: TARVELON_PACKAGE_BUILD, the build folder (default
# build-package); JOBS, parallel jobs (default: the cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh --package

build=$(realpath -m "${TARVELON_PACKAGE_BUILD:-build-package}")
out=$(realpath -m "${1:-$build/packages}")
jobs=${JOBS:-$(nproc)}

# A clean checkout: what HEAD holds, nothing else of the working tree. Only
# the files that differ from the last packaging's are replaced, so that a
# second packaging rebuilds only what changed.
source_dir=$build/source
stage=$build/source.new
rm -rf "$stage"
mkdir -p "$stage" "$source_dir"
git -C "$root" archive --format=tar HEAD | tar -x -C "$stage"
(cd "$stage" && find . -type f) | while IFS= read -r f; do
  if ! cmp -s "$stage/$f" "$source_dir/$f"; then
    mkdir -p "$(dirname "$source_dir/$f")"
    cp -p "$stage/$f" "$source_dir/$f"
    touch "$source_dir/$f"
  fi
done
(cd "$source_dir" && find . -type f) | while IFS= read -r f; do
  [ -e "$stage/$f" ] || rm -f "$source_dir/$f"
done
rm -rf "$stage"

# Debian's hardening flags (stack protector, fortify, relro, bindnow). The
# optimization stays the project's Release -O3 and the floating-point flags
# its own (-ffp-contract=off): the results keep their bits.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
hardening=""
for flag in $(dpkg-buildflags --get CXXFLAGS); do
  case $flag in
    -fstack-protector* | -fstack-clash-protection | -fcf-protection | -Wformat | -Werror=format-security)
      hardening+=" $flag" ;;
  esac
done
cppflags=$(dpkg-buildflags --get CPPFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S "$source_dir" -B "$build/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTARVELON_TESTS=OFF -DTARVELON_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$cppflags$hardening" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags"
cmake --build "$build/cmake" -j"$jobs"
(cd "$build/cmake" && cpack -G DEB -B "$out")
rm -rf "$out/_CPack_Packages"
ls -l "$out"/*.deb
