#!/usr/bin/env bash
# The package stage of ./test.sh: builds the Debian package (scripts/package.sh),
# unpacks it into a scratch root with dpkg -x and checks what a user gets:
# both installed programs start without help from the build tree, the
# command line builds the demo soundtrack, the window saves a screenshot
# offscreen, the AppStream metainfo and the desktop entry validate and name
# the same id, the manual pages render, the icons have their sizes and the
# bash completion completes. Prints the package's contents and dependencies.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(pwd)

fail() { echo "check-package: $*" >&2; exit 1; }

deb=$(scripts/package.sh build-package | tail -n1)
[[ -f $deb ]] || fail "no package was made"

version=$(sed -n 's/^project(Kestrova VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || fail "no version in CMakeLists.txt"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "$deb: version $(dpkg-deb -f "$deb" Version), not $version"
[[ $(basename "$deb") == "kestrova_${version}_$(dpkg --print-architecture).deb" ]] ||
  fail "$deb: not named kestrova_${version}_<arch>.deb"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libqt6widgets6 libsdl2 libsoxr0; do
  [[ $depends == *"$library"* ]] || fail "Depends has no $library: $depends"
done

echo "=== package $deb"
dpkg-deb -c "$deb"
echo "Depends: $depends"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin
unset LD_LIBRARY_PATH

for program in kestrova kestrova-cli; do
  [[ -x $bin/$program ]] || fail "no /usr/bin/$program in the package"
  if readelf -d "$bin/$program" | grep -Eq 'RPATH|RUNPATH'; then
    fail "/usr/bin/$program keeps a library path of the build"
  fi
  got=$("$bin/$program" --version)
  [[ $got == "$program $version" ]] || fail "$program --version printed '$got'"
done

# The installed command line builds the demo soundtrack; the installed
# window saves a picture of itself on it, offscreen.
cp -R examples/demo "$scratch/demo"
(cd "$scratch/demo" && "$bin/kestrova-cli" build --output bande --sequence demo --quiet) >/dev/null ||
  fail "the installed kestrova-cli did not build the demo soundtrack"
[[ -s $scratch/demo/comments/bande.wav ]] || fail "no demo soundtrack"
mkdir -m 0700 "$scratch/runtime"
(cd "$scratch/demo" && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$scratch/runtime SDL_AUDIODRIVER=dummy \
   "$bin/kestrova" --screenshot "$scratch/window.png") || fail "the installed kestrova did not start"
file "$scratch/window.png" | grep -q 'PNG image data' || fail "the installed kestrova saved no picture"

# FFmpeg's decoder module is installed beside the programs' libraries and
# found from the installed program: an M4A clip decodes.
[[ -n $(find "$root/usr/lib" -path "*/kestrova/kestrova-ffmpeg.so") ]] || fail "no kestrova-ffmpeg.so in the package"
[[ $depends == *libavcodec* ]] || fail "Depends has no libavcodec (the decoder module's): $depends"
"$bin/kestrova-cli" decode tests/fixtures/compressed/aac_stereo_44100.m4a "$scratch/aac.wav" >/dev/null ||
  fail "the installed kestrova-cli did not decode an M4A clip"
[[ -s $scratch/aac.wav ]] || fail "no decoded M4A clip"
# Qt's drawing for `kestrova-cli plan --png` is a module too.
(cd "$scratch/demo" && "$bin/kestrova-cli" plan --sequence demo --png "$scratch/plan.png") >/dev/null ||
  fail "the installed kestrova-cli drew no timeline picture"
file "$scratch/plan.png" | grep -q 'PNG image data' || fail "the installed kestrova-cli's timeline is no PNG"

# One id for the metainfo, its launchable and the desktop entry.
share=$root/usr/share
metainfo=$(ls "$share"/metainfo/*.metainfo.xml)
id=$(basename "$metainfo" .metainfo.xml)
grep -q "<id>$id</id>" "$metainfo" || fail "$metainfo: its <id> is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "$metainfo: its launchable is not $id.desktop"
[[ -f $share/applications/$id.desktop ]] || fail "no desktop entry $id.desktop"
newest=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n1)
[[ $newest == "$version" ]] || fail "$metainfo: newest release $newest, not $version"
appstreamcli validate --no-net "$metainfo"
desktop-file-validate "$share/applications/$id.desktop"

for size in 48 128 256; do
  icon=$share/icons/hicolor/${size}x${size}/apps/kestrova.png
  file "$icon" | grep -q "PNG image data, $size x $size" || fail "$icon is not a $size x $size PNG"
done
[[ -f $share/icons/hicolor/scalable/apps/kestrova.svg ]] || fail "no scalable icon"
[[ -f $share/doc/kestrova/copyright ]] || fail "no copyright file"

for page in kestrova kestrova-cli; do
  file=$share/man/man1/$page.1.gz
  [[ -f $file ]] || fail "no manual page $page(1)"
  text=$(MANWIDTH=80 man --warnings -l "$file" 2>"$scratch/man-errors")
  [[ ! -s $scratch/man-errors ]] || fail "$page(1) renders with warnings: $(cat "$scratch/man-errors")"
  for heading in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
    grep -q "^$heading" <<<"$text" || fail "$page(1) has no $heading"
  done
done
man -l "$share/man/man1/kestrova-cli.1.gz" 2>/dev/null | grep -q '^   build' || fail "kestrova-cli(1) has no build command"

bash "$source/tests/cli/completion_test.sh" "$share/bash-completion/completions/kestrova-cli" "$bin/kestrova-cli"

echo "=== package: all checks passed"
