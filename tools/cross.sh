#!/usr/bin/env bash
# Cross-builds KAVEL for a board's Linux with Debian's cross compiler and multiarch GoogleTest,
# runs the unit and end-to-end tests under qemu-user with CTest, then builds and tries the
# Debian package for it (tools/package.sh ARCH).
# Usage: tools/cross.sh arm64|armhf
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
arch=${1:-}
case "$arch" in
    arm64 | armhf) ;;
    *) echo "usage: tools/cross.sh arm64|armhf"; exit 2 ;;
esac
source tools/deps.sh
install_missing dpkg-dev
# (dpkg-architecture warns that the machine's own gcc is not for the architecture asked of.)
triplet=$(dpkg-architecture -a "$arch" -q DEB_HOST_GNU_TYPE 2>/dev/null)
add_architecture "$arch"
install_missing_without_recommends "g++-$triplet" qemu-user "libgtest-dev:$arch" cmake make \
    file python3-pyte util-linux man-db

# The DOSBox test runs the cross-built kavel under qemu-user beside the host's own DOSBox.
install_missing dosbox
build=build-$arch
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/$arch.cmake" -DKAVEL_TESTS=ON \
    -DKAVEL_BENCHMARKS=OFF -DKAVEL_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
file "$build/kavel"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
# What the emulator cannot show is skipped; say what.
grep -h "skipped " "$build/Testing/Temporary/LastTest.log" | sed 's/^ *//' || true

bash tools/package.sh "$arch"
echo "$arch build, tests and package took $((SECONDS - started)) s;" \
    "$build and its packages take $(du -sch "$build" build-package-"$arch"* | tail -1 | cut -f1)"
