#!/usr/bin/env bash
# Builds the Debian package with Debian's hardening flags, checks it with lintian (no error and
# no warning may remain), builds it again in a second folder and compares the two byte for byte,
# then unpacks it into a scratch root and runs the installed program once.
# Usage: tools/package.sh [ARCH]. With a Debian architecture other than this machine's (arm64,
# armhf), the package is cross-built with cmake/ARCH.cmake and the program run under qemu-user.
# armv6 is the static build for the Raspberry Pi 1 and Zero (cmake/armv6.cmake), an armhf
# package built with the armel compiler and run under qemu-user as an ARM1176.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
install_missing cmake make g++ dpkg-dev file lintian git
arch=${1:-$(dpkg --print-architecture)}
cross=()
run=()
cc=gcc
toolchain=$arch
# The Debian architecture whose compiler and flags build it, and the one of the package.
build_arch=$arch
[ "$arch" != armv6 ] || { build_arch=armel; arch=armhf; }
if [ "$build_arch" != "$(dpkg --print-architecture)" ]; then
    [ -f "cmake/$toolchain.cmake" ] ||
        { echo "no cross build for $toolchain (cmake/$toolchain.cmake)"; exit 2; }
    # (dpkg-architecture warns that the machine's own gcc is not for the architecture asked of.)
    cc=$(dpkg-architecture -a "$build_arch" -q DEB_HOST_GNU_TYPE 2>/dev/null)-gcc
    # dpkg-shlibdeps finds the package of each library the program needs in the target's own
    # libc6; qemu-user then runs the installed program with that C library, as on the board.
    # The static ARMv6 program needs none.
    target_libc=()
    if [ "$toolchain" != armv6 ]; then
        add_architecture "$build_arch"
        target_libc=("libc6:$build_arch")
    fi
    install_missing_without_recommends "g++-${cc%-gcc}" qemu-user "${target_libc[@]}"
    cross=("-DCMAKE_TOOLCHAIN_FILE=cmake/$toolchain.cmake")
    run=("qemu-$(CC=$cc dpkg-architecture -a "$build_arch" -q DEB_HOST_GNU_CPU)")
    [ "$toolchain" != armv6 ] || run+=(-cpu arm1176)
fi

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
buildflags() { CC=$cc dpkg-architecture -a "$build_arch" -c dpkg-buildflags --get "$1"; }
cppflags=$(buildflags CPPFLAGS | sed 's/-Wdate-time *//')
cflags="$cppflags $(buildflags CFLAGS)"
cxxflags="$cppflags $(buildflags CXXFLAGS)"
ldflags=$(buildflags LDFLAGS)

build_package() {
    local folder=$1
    # The build folder's name, like the source folder's, must not reach the program.
    local folder_map="-ffile-prefix-map=$PWD/$folder=build"
    rm -rf "$folder"
    cmake -S . -B "$folder" "${cross[@]}" -DKAVEL_TESTS=OFF -DKAVEL_BENCHMARKS=OFF \
        -DKAVEL_WERROR=ON -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
        "-DCMAKE_C_FLAGS=$cflags $folder_map" "-DCMAKE_CXX_FLAGS=$cxxflags $folder_map" \
        "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" >/dev/null
    cmake --build "$folder" -j "$(nproc)" >/dev/null
    (cd "$folder" && cpack -G DEB >/dev/null)
}

suffix=
[ ${#cross[@]} -eq 0 ] || suffix=-$toolchain
build_package "build-package$suffix"
package=$(ls "build-package$suffix"/kavel_*_"$arch"*.deb)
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
build_package "build-package$suffix-again"
cmp "$package" "build-package$suffix-again/$(basename "$package")"
echo "both builds gave the same bytes"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$package" "$root"
test -f "$root/usr/share/man/man1/kavel.1.gz"
test -f "$root/usr/share/doc/kavel/copyright"
test -f "$root/usr/share/doc/kavel/changelog.gz"
if [ "$arch" = armhf ] && [ "$toolchain" != armv6 ]; then
    # The ARMv7 package's install check, as the package holds it.
    dpkg-deb -e "$package" "$root/control"
    sh tests/preinst_test.sh "$root/control/preinst"
fi
if [ "$toolchain" = armv6 ]; then
    # The ARM1176 runs code of ARMv6 and earlier: an object of a later processor linked in
    # raises the program's mark, which must stay v6 or lower; and it must load no library.
    cpu=$(readelf -A "$root/usr/bin/kavel" | sed -n 's/^ *Tag_CPU_arch: //p')
    case "$cpu" in
        v4 | v4T | v5T | v5TE | v5TEJ | v6 | v6KZ | v6K) echo "the program is $cpu code" ;;
        *) echo "the program is '$cpu' code, which an ARMv6 cannot run"; exit 1 ;;
    esac
    if readelf -l "$root/usr/bin/kavel" | grep -q INTERP; then
        echo "the ARMv6 program loads the system's libraries"
        exit 1
    fi
fi
output=$("${run[@]}" "$root/usr/bin/kavel")
echo "$output"
grep -q "^KAVEL Ver. 1.0 - Rotate Bulletin Utility" <<<"$output"
"${run[@]}" "$root/usr/bin/kavel" --version
echo "installed package runs${run:+ under ${run[*]}}: $package"
