#!/usr/bin/env bash
# Checks the example systemd units with systemd-analyze verify, on an instance of each template
# (kavel@NEWS.service and its timer). The units start kavel by name, which a build machine need
# not have installed: a copy pointing at the built program is verified, with the manual page
# from the source tree for their Documentation= line.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
install_missing cmake make g++ systemd man-db
cmake -S . -B build-examples -DKAVEL_TESTS=OFF >/dev/null
cmake --build build-examples -j "$(nproc)" --target kavel >/dev/null
units=$(mktemp -d)
trap 'rm -rf "$units"' EXIT
mkdir -p "$units/man/man1"
cp docs/kavel.1 "$units/man/man1/"
for unit in examples/kavel@.service examples/kavel@.timer; do
    sed "s|^ExecStart=kavel |ExecStart=$PWD/build-examples/kavel |" "$unit" >"$units/$(basename "$unit")"
done
# A key systemd does not know is only a warning to verify, and would be ignored on the board:
# any word from it fails the check.
report=$(MANPATH="$units/man" systemd-analyze verify "$units/kavel@NEWS.service" \
    "$units/kavel@NEWS.timer" 2>&1) || { echo "$report"; exit 1; }
[ -z "$report" ] || { echo "$report"; exit 1; }
echo "the example units verify"
