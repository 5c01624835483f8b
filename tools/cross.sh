#!/usr/bin/env bash
# Cross-builds KAVEL for a board's Linux with Debian's cross compiler and multiarch GoogleTest,
# runs the unit and end-to-end tests under qemu-user with CTest, then builds and tries the
# Debian package for it (tools/package.sh ARCH). armv6 is the static build for the Raspberry Pi
# 1 and Zero: Debian's armel compiler and libraries, the tests under qemu-user as an ARM1176.
# Usage: tools/cross.sh arm64|armhf|armv6
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
arch=${1:-}
source tools/deps.sh
install_missing dpkg-dev
case "$arch" in
    arm64 | armhf)
        # (dpkg-architecture warns that the machine's own gcc is not for the architecture asked
        # of.)
        triplet=$(dpkg-architecture -a "$arch" -q DEB_HOST_GNU_TYPE 2>/dev/null)
        add_architecture "$arch"
        googletest=libgtest-dev:$arch
        ;;
    armv6)
        # The static build takes every library from the cross compiler's own, and builds
        # GoogleTest from Debian's sources: no armel package of the machine's architecture
        # list is needed, whose C library would have to be the very version of the machine's.
        triplet=arm-linux-gnueabi
        googletest=googletest
        ;;
    *) echo "usage: tools/cross.sh arm64|armhf|armv6"; exit 2 ;;
esac
install_missing_without_recommends "g++-$triplet" qemu-user "$googletest" cmake make file \
    python3-pyte util-linux man-db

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
