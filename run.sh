#!/usr/bin/env bash
# Sets everything up and runs Kestrova's main job on the bundled demo project
# (examples/demo, copied to build/demo on the first run): its soundtrack is
# built with kestrova-cli, then, when a display is available, the window
# opens in build/demo.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"

scripts/main-job.sh build
if [[ -x build/src/app/kestrova && ( -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ) ]]; then
  echo "Opening the window in build/demo (close it with SORTIE)."
  cd build/demo
  exec ../src/app/kestrova
fi
