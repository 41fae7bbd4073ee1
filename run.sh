#!/usr/bin/env bash
# Sets everything up and runs Kestrova's main job: the soundtrack of the
# bundled demo project (examples/demo), built into build/demo.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"

exec scripts/main-job.sh build
