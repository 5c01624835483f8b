#!/usr/bin/env bash
# One rotation of a five-variant bulletin set of a few KiB, output to a file, timed by hyperfine
# beside a POSIX shell script doing the same rotation with cp and rm, and beside the floor: a
# minimal C program that makes the same file operations and draws nothing.
# Usage: bench/whole_run.sh [build folder]   (the build must have the benchmarks: the default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT
mkdir -p "$board/BULLS" "$board/GEN"
for bulletin in NEWS1 NEWS2 NEWS3; do
    for variant in BBS ANS SCR SRC RIP; do
        for line in $(seq 1 60); do
            printf 'Bulletin %s, variant %s, line %02d of the example text.\r\n' \
                "$bulletin" "$variant" "$line"
        done >"$board/BULLS/$bulletin.$variant"
    done
done
printf 'BULLS\r\nGEN\\BLT1\r\nNEWS1\r\nNEWS2\r\nNEWS3\r\n' >"$board/NEWS.CFG"
cat >"$board/rotate.sh" <<'SCRIPT'
#!/bin/sh
# The same rotation as a sysop might script it.
count=5
position=$(cat NEWS.POS 2>/dev/null || echo 2)
[ "$position" -ge 2 ] 2>/dev/null && [ "$position" -lt "$count" ] || position=2
bulletin=$(sed -n "$((position + 1))p" NEWS.CFG | tr -d '\r')
for variant in BBS ANS SCR SRC RIP; do
    if [ -f "BULLS/$bulletin.$variant" ]; then
        cp "BULLS/$bulletin.$variant" "GEN/BLT1.$variant"
    else
        rm -f "GEN/BLT1.$variant"
    fi
done
printf '%s' $((position + 1)) >NEWS.POS
SCRIPT
cd "$board"
echo "bulletin set: $(du -cb BULLS/NEWS1.* | tail -1 | cut -f1) bytes in five variants"
hyperfine -N --warmup 20 --runs 500 --output=./run.log \
    --export-markdown "$board/result.md" \
    -n kavel "$build/kavel NEWS.CFG" \
    -n "shell script" "sh rotate.sh" \
    -n floor "$build/bench/rotation_floor NEWS.CFG"
cat "$board/result.md"
