#!/usr/bin/env bash
# A look (--check) beside a run on a board whose source folder holds 100,000 other files and
# whose list names 126 bulletins, each written on disk in lower case so that every lookup must
# search the folder without regard to case. Needs hyperfine.
# Usage: bash bench/check_vs_run.sh BUILD_FOLDER
set -euo pipefail
kavel=$(realpath "${1:-build}/kavel")
board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT
cd "$board"
mkdir BULLS GEN
(cd BULLS && seq -f 'F%06g.TXT' 0 99999 | xargs touch)
names=$(seq -f 'N%g' 0 125)
for name in $names; do printf '%s\r\n' "$name" >"BULLS/${name,,}.bbs"; done
{ printf 'BULLS\r\nGEN\\BLT1\r\n'; for name in $names; do printf '%s\r\n' "$name"; done; } >NEWS.CFG
hyperfine -N --warmup 2 --runs 20 "$kavel -q NEWS.CFG" "$kavel --check -q NEWS.CFG"
