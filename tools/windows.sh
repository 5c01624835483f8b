#!/usr/bin/env bash
# Cross-builds kavel.exe for 64-bit Windows with MinGW-w64, checks that it needs no DLL beside
# KERNEL32.dll and msvcrt.dll, runs the unit and end-to-end tests under wine with CTest, and
# makes the zip a Windows user gets (build-windows/kavel-*-windows-x64.zip).
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
source tools/deps.sh
install_missing_without_recommends g++-mingw-w64-x86-64-posix wine64 googletest cmake make \
    python3-pyte groff-base

build=build-windows
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DKAVEL_TESTS=ON \
    -DKAVEL_BENCHMARKS=OFF -DKAVEL_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

dlls=$(x86_64-w64-mingw32-objdump -p "$build/kavel.exe" | sed -n 's/^\s*DLL Name: //p' | sort | tr '\n' ' ')
echo "kavel.exe: $(stat -c %s "$build/kavel.exe") bytes, imports: $dlls"
[ "$dlls" = "KERNEL32.dll msvcrt.dll " ] || { echo "kavel.exe must import only KERNEL32.dll and msvcrt.dll"; exit 1; }

# Wine keeps everything inside the build tree, and its prefix belongs to whoever runs this.
wine_root=$(pwd)/$build/wine
mkdir -p "$wine_root/prefix" "$wine_root/home" "$wine_root/tmp"
export WINEPREFIX=$wine_root/prefix HOME=$wine_root/home TMPDIR=$wine_root/tmp
export WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
# The server and the services start once, holding none of the tests' output pipes; otherwise
# the first test starts them and every test waits for them.
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
/usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1

# The all-or-nothing suite kills, locks and limits processes as only POSIX can; on Windows the
# same guarantees are checked in process, against the in-memory host, by the unit tests.
# Now and then wine fails to start a program at all (no output, within a hundredth of a second)
# while many start at once; a test that fails is run once more, so only a failure that comes
# back counts.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -E 'e2e_safety|e2e_security' \
    --repeat until-pass:2

(cd "$build" && cpack -G ZIP >/dev/null)
zip=$(ls "$build"/kavel-*-windows-x64.zip)
unzip -l "$zip"
echo "Windows build and tests took $((SECONDS - started)) s"
