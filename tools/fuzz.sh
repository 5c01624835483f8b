#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers on) and runs
# each for a bounded time, starting from the seed corpus in fuzz/corpus. A crash fails the run.
# Usage: tools/fuzz.sh [seconds per target, default 45]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
install_missing cmake make clang libclang-rt-14-dev
seconds=${1:-45}
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DKAVEL_FUZZ=ON \
    -DKAVEL_TESTS=OFF -DKAVEL_BENCHMARKS=OFF -DKAVEL_STATIC_CXX_RUNTIME=OFF -DKAVEL_WERROR=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in config position path console; do
    mkdir -p "$work/$target"
    cp fuzz/corpus/$target/* "$work/$target/"
    echo "== fuzz_$target for ${seconds}s"
    (cd "$work" && "$OLDPWD/build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 "$work/$target" 2>"$work/$target.log") || {
        tail -n 60 "$work/$target.log"
        echo "fuzz_$target found a crash"
        exit 1
    }
    grep -E "^Done|stat::number_of_executed_units|stat::peak_rss_mb" "$work/$target.log"
done
