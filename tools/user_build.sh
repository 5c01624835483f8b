#!/usr/bin/env bash
# Builds and installs KAVEL with the README's plain commands as a user would, on a machine
# without GoogleTest and Google Benchmark (CMake is told not to find them) and without -Werror,
# runs the result, and checks that asking for the tests without GoogleTest fails and says why.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
install_missing cmake make g++
hidden=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
rm -rf build-user build-user-tests
cmake -S . -B build-user "${hidden[@]}" >/dev/null
cmake --build build-user -j "$(nproc)"
if [ -e build-user/tests ] || [ -e build-user/bench ]; then
    echo "the tests or benchmarks were configured without their dependencies"
    exit 1
fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install build-user --prefix /usr/local --strip >/dev/null
for installed in bin/kavel share/man/man1/kavel.1.gz share/doc/kavel/copyright \
                 share/doc/kavel/changelog.gz; do
    test -f "$root/usr/local/$installed"
done
if readelf -SW "$root/usr/local/bin/kavel" | grep -q '\.comment'; then
    echo "the stripped install kept the .comment section"
    exit 1
fi
"$root/usr/local/bin/kavel" --version
"$root/usr/local/bin/kavel" | grep -q "^KAVEL Ver. 1.0 - Rotate Bulletin Utility"

if cmake -S . -B build-user-tests -DKAVEL_TESTS=ON "${hidden[@]}" >build-user-tests.log 2>&1; then
    echo "KAVEL_TESTS=ON without GoogleTest was accepted"
    exit 1
fi
grep -q "the tests need GoogleTest" build-user-tests.log
rm -rf build-user-tests build-user-tests.log
echo "a user's build without the test dependencies works"
