#!/usr/bin/env bash
# The main job of a fresh build: builds the soundtrack of the bundled demo
# project with the command-line builder, the same build as the window's
# button. Argument: the build folder.
#
# The demo is copied to <build>/demo the first time (the tracked files in
# examples/demo are never written); the soundtrack is <build>/demo/comments/bande.wav.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cli="$build/src/cli/kestrova-cli"
demo="$build/demo"
if [[ ! -d "$demo" ]]; then
  cp -R examples/demo "$demo"
fi
cd "$demo"
"$cli" build --output bande --sequence demo
"$cli" probe comments/bande.wav
echo "Soundtrack of the demo: $demo/comments/bande.wav"
