#!/usr/bin/env bash
# Builds the Debian package of Kestrova from a Release build in
# build-package/ (or the folder given): build-package/kestrova_<version>_<arch>.deb.
# Its dependencies are computed from the programs by dpkg-shlibdeps.
# Prints the package's path on the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-package}
source scripts/packages.sh
scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}"

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_TESTS=OFF -DKESTROVA_SANITIZE=OFF >/dev/null
cmake --build "$dir" -j"${JOBS:-$(nproc)}"
rm -f "$dir"/kestrova_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/kestrova_*.deb)
echo "$deb"
