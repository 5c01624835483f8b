#!/usr/bin/env bash
# Runs the whole test suite once under valgrind's memcheck: the unit tests directly, and the
# end-to-end tests with every run of kavel wrapped in valgrind. Slow, so not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
install_missing valgrind
cmake -S . -B build-valgrind -DKAVEL_TESTS=ON -DKAVEL_BENCHMARKS=OFF -DKAVEL_WERROR=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-valgrind -j "$(nproc)"
memcheck=(valgrind -q --vgdb=no --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect)
"${memcheck[@]}" build-valgrind/tests/unit_tests --gtest_brief=1
wrapper=$(mktemp -d)/kavel
trap 'rm -rf "$(dirname "$wrapper")"' EXIT
kavel=$(pwd)/build-valgrind/kavel
printf '#!/bin/sh\nexec %s %s "$@"\n' "${memcheck[*]}" "$kavel" >"$wrapper"
chmod 755 "$wrapper" "$(dirname "$wrapper")"
for suite in screen rotation; do
    /usr/bin/python3 tests/e2e/test_$suite.py "$wrapper"
done
