#!/usr/bin/env bash
# The build of a project whose music is compressed, beside the ffmpeg
# pipeline of peers.sh reading the same files and beside the build from the
# WAV music:
#   compressed.sh PROJECT WORKDIR [KESTROVA-CLI]
#
# PROJECT is made by make_project.sh (its four music pieces, 44 100 Hz
# stereo WAV). For each of MP3 (lame -V2), FLAC and Opus 128 kbit/s the
# pieces are encoded once into WORKDIR/<format>/music (the comments are the
# project's), then timed with /usr/bin/time -v:
#   cold   kestrova-cli build with an empty decoded cache (XDG_CACHE_HOME in
#          WORKDIR): every piece decoded, side by side, into the cache
#   warm   the same build again: the pieces read from the cache
#   ffmpeg peers.sh's ffmpeg-volume pipeline on the same compressed files
# and the build from the WAV music, once. Prints wall time and peak memory.
set -euo pipefail
source=$(cd "${1:?usage: compressed.sh PROJECT WORKDIR [KESTROVA-CLI]}" && pwd)
work=${2:?usage: compressed.sh PROJECT WORKDIR [KESTROVA-CLI]}
repo=$(cd "$(dirname "$0")/.." && pwd)
cli=$(realpath "${3:-$repo/build-perf/src/cli/kestrova-cli}")
mkdir -p "$work"
work=$(cd "$work" && pwd)
# The builds write their soundtrack into the comments folder: they run in
# a copy of the project made of links, so PROJECT itself is never written.
project="$work/project"
rm -rf "$project"
cp -rs "$source" "$project"
read -r Lc Lm slope <"$project/levels"
for tool in lame flac opusenc ffmpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compressed.sh: $tool is missing" >&2; exit 1; }
done

encode() {  # format, wav, out
  case $1 in
    mp3) lame --quiet -V2 "$2" "$3" ;;
    flac) flac --silent -f -o "$3" "$2" ;;
    opus) opusenc --quiet --bitrate 128 "$2" "$3" ;;
  esac
}

# One timed run: label, command...; prints "label  seconds  peak MB".
timed() {
  local label=$1; shift
  local log="$work/.time.log"
  /usr/bin/time -v -o "$log" "$@" >"$work/.out.log" 2>&1 || { cat "$work/.out.log" >&2; exit 1; }
  awk -v l="$label" -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = p[n] + (n > 1 ? 60 * p[n-1] : 0) + (n > 2 ? 3600 * p[n-2] : 0) }
    /Maximum resident/ { m = $2 / 1024 } END { printf "%-34s %8.2f s %8.1f MB\n", l, s, m }' "$log"
}

# The soundtrack goes to the project's comments folder, as bande.wav.
build_args() {  # music folder
  echo build --sequence-file "$project/projet.seq" --comments "$project/comments/" --music "$1" \
    --comment-level "$Lc" --music-level "$Lm" --slope "$slope" --quiet --output bande
}

export XDG_CACHE_HOME="$work/cache"
# shellcheck disable=SC2046
timed "wav: kestrova-cli build" "$cli" $(build_args "$project/music/")
for fmt in mp3 flac opus; do
  d="$work/$fmt"
  mkdir -p "$d/music"
  ln -sfn "$project/comments" "$d/comments"
  cp "$project/levels" "$project/plan.tsv" "$project/projet.seq" "$d/"
  for f in "$source"/music/*.wav; do
    t="$d/music/$(basename "${f%.wav}").$fmt"
    [[ -s $t ]] || encode "$fmt" "$f" "$t" &
  done
  wait
  MUSIC_EXT=$fmt "$repo/bench/peers.sh" "$d" "$work/peers-$fmt" >/dev/null
  rm -rf "$XDG_CACHE_HOME"
  # shellcheck disable=SC2046
  timed "$fmt: kestrova-cli build (cold)" "$cli" $(build_args "$d/music/")
  # shellcheck disable=SC2046
  timed "$fmt: kestrova-cli build (warm)" "$cli" $(build_args "$d/music/")
  timed "$fmt: ffmpeg-volume pipeline" "$work/peers-$fmt/ffmpeg-volume.sh"
done
