#!/usr/bin/env bash
# Builds the Debian package with Debian's hardening flags, checks it with lintian (no error and
# no warning may remain), builds it again in a second folder and compares the two byte for byte,
# then unpacks it into a scratch root and runs the installed program once.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
install_missing cmake make g++ dpkg-dev file lintian git

# The last commit's time stands for the build's: the information screen's date and every file
# time in the package come from it, so two builds of one commit give the same bytes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || stat -c %Y CMakeLists.txt)
fi
export SOURCE_DATE_EPOCH

# Fortify, stack protector, read-only relocations and immediate binding, as Debian builds its
# own packages. -Wdate-time is left out: the build date is shown on purpose and comes from
# SOURCE_DATE_EPOCH.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS | sed 's/-Wdate-time *//')
cflags="$cppflags $(dpkg-buildflags --get CFLAGS)"
cxxflags="$cppflags $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

build_package() {
    local folder=$1
    # The build folder's name, like the source folder's, must not reach the program.
    local folder_map="-ffile-prefix-map=$PWD/$folder=build"
    rm -rf "$folder"
    cmake -S . -B "$folder" -DKAVEL_TESTS=OFF -DKAVEL_BENCHMARKS=OFF -DKAVEL_WERROR=ON \
        -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
        "-DCMAKE_C_FLAGS=$cflags $folder_map" "-DCMAKE_CXX_FLAGS=$cxxflags $folder_map" \
        "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" >/dev/null
    cmake --build "$folder" -j "$(nproc)" >/dev/null
    (cd "$folder" && cpack -G DEB >/dev/null)
}

build_package build-package
package=$(ls build-package/kavel_*.deb)
dpkg-deb --info "$package"
dpkg-deb --contents "$package"

echo "== lintian"
report=$(lintian --info "$package" 2>&1) || true
echo "${report:-(nothing to report)}"
if grep -qE '^[EW]: ' <<<"$report"; then
    echo "lintian reports errors or warnings"
    exit 1
fi

echo "== a second build of the same commit"
build_package build-package-again
cmp "$package" "build-package-again/$(basename "$package")"
echo "both builds gave the same bytes"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$package" "$root"
test -f "$root/usr/share/man/man1/kavel.1.gz"
test -f "$root/usr/share/doc/kavel/copyright"
test -f "$root/usr/share/doc/kavel/changelog.gz"
output=$("$root/usr/bin/kavel")
echo "$output"
grep -q "^KAVEL Ver. 1.0 - Rotate Bulletin Utility" <<<"$output"
"$root/usr/bin/kavel" --version
echo "installed package runs: $package"
