#!/usr/bin/env bash
# Cache off, cold and warm builds with --level-clips, for every delivery
# format, in a project folder laid out as for cache_concurrency.sh:
#   cache_identity.sh KESTROVA-CLI
# prints "same" or "DIFF" per format (Opus compared by decoded samples, its
# random serial set aside).
cli=${1:?cli}
cd "$(dirname "$0")"
read -r Lc Lm slope < levels
base="build --sequence-file projet.seq --comments comments/ --music music/ --comment-level $Lc --music-level $Lm --slope $slope --quiet --level-clips"
export XDG_CACHE_HOME=$PWD/cache-ident
sum() { if [[ $1 == *.opus ]]; then ffmpeg -v error -i "$1" -f s16le - | md5sum; else md5sum < "$1"; fi; }
for fmt in "--preset podcast" "--preset streaming" "--preset ebu-r128" "--format wav --rate 48000 --channels 2" "--format flac" "--format mp3" "--format opus" ; do
  rm -rf "$XDG_CACHE_HOME"
  sums=()
  for how in off cold warm; do
    lim=2G; [[ $how == off ]] && lim=0
    KESTROVA_CACHE_MAX=$lim $cli $base $fmt --output idt >/dev/null 2>err.log || { echo "$fmt $how failed: $(tail -1 err.log)"; continue; }
    f=$(ls comments/idt.* | head -1)
    sums+=("$(sum "$f")")
    rm -f comments/idt.*
  done
  if [[ ${sums[0]} == "${sums[1]}" && ${sums[1]} == "${sums[2]}" ]]; then echo "same  $fmt"; else echo "DIFF  $fmt: ${sums[*]}"; fi
done
