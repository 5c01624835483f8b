#!/usr/bin/env bash
# Builds KAVEL and runs one rotation on a scratch copy of the example board, so the repository
# stays clean. Each run puts the next bulletin in place; the copy lives in build-demo/board.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
install_missing cmake make g++
cmake -S . -B build-demo -DKAVEL_TESTS=OFF >/dev/null
cmake --build build-demo -j "$(nproc)" --target kavel >/dev/null
[ -d build-demo/board ] || cp -r examples/board build-demo/board
cd build-demo/board
../kavel NEWS.CFG
