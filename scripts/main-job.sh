#!/usr/bin/env bash
# The main job of a fresh build: encodes a bundled clip into a soundtrack
# and probes it. Argument: the build folder.
set -euo pipefail
build=${1:-build}
cli="$build/src/cli/kestrova-cli"
out="$build/example"
mkdir -p "$out"
src=tests/fixtures/pcm16_mono_22050.wav
"$cli" encode "$src" "$out/example.wav"
"$cli" probe "$src" "$out/example.wav"
echo "Wrote $out/example.wav"
