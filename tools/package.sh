#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root and runs the installed program once.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
install_missing cmake make g++ dpkg-dev file
cmake -S . -B build-package -DKAVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build-package -j "$(nproc)"
(cd build-package && cpack -G DEB)
package=$(ls build-package/kavel_*.deb)
dpkg-deb --info "$package"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$package" "$root"
test -f "$root/usr/share/man/man1/kavel.1.gz" || test -f "$root/usr/share/man/man1/kavel.1"
output=$("$root/usr/bin/kavel")
echo "$output"
grep -q "^KAVEL Ver. 1.0 - Rotate Bulletin Utility" <<<"$output"
echo "installed package runs: $package"
