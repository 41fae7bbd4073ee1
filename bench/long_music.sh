#!/usr/bin/env bash
# Peak memory and time of builds whose one music piece is a long compressed
# file (44.1 kHz stereo, FLAC and MP3) of which the soundtrack uses 61 s:
#   long_music.sh KESTROVA-CLI WORKDIR [HOURS...]      (hours: 2 6 by default)
#
# The music is made once into WORKDIR/media (a tone, by ffmpeg: FLAC, and
# MP3 128 kbit/s through libmp3lame, with its LAME header). The comments
# are the demo's. Each build runs under /usr/bin/time -v, for Origine and
# the Podcast preset, with the decoded cache
#   off    KESTROVA_CACHE_MAX=0: the piece decoded as the mix reads it
#   cold   an empty cache: the piece decoded once into its entry
#   warm   the same build again: the piece read from its entry
# The cache's bound is raised to 8G (KESTROVA_CACHE_MAX) so that the entry
# of a 6-hour piece (3.8 GB) is kept: under the default 2 GB it would be
# decoded again at every build. Then ffmpeg alone reading the same 61 s.
# Prints one line per build: file, cache, preset, wall seconds, peak MB.
set -euo pipefail
cli=$(realpath "${1:?usage: long_music.sh KESTROVA-CLI WORKDIR [HOURS...]}")
work=${2:?usage: long_music.sh KESTROVA-CLI WORKDIR [HOURS...]}
shift 2
hours=("$@")
[[ ${#hours[@]} -gt 0 ]] || hours=(2 6)
repo=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$work/media"
work=$(cd "$work" && pwd)
for tool in ffmpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "long_music.sh: $tool is missing" >&2; exit 1; }
done

for h in "${hours[@]}"; do
  s=$((h * 3600))
  [[ -s $work/media/music${h}h.flac ]] ||
    ffmpeg -v error -y -f lavfi -i "sine=f=440:r=44100:d=$s" -af "pan=stereo|c0=c0|c1=0.5*c0" \
      -c:a flac "$work/media/music${h}h.flac"
  [[ -s $work/media/music${h}h.mp3 ]] ||
    ffmpeg -v error -y -f lavfi -i "sine=f=330:r=44100:d=$s" -af "pan=stereo|c0=c0|c1=0.7*c0" \
      -c:a libmp3lame -b:a 128k "$work/media/music${h}h.mp3"
done

project=$work/project
rm -rf "$project"
mkdir -p "$project/music"
cp -R "$repo/examples/demo/comments" "$project/comments"
printf 'bienvenue(200)\nMUET(210)\nfin(200)\n/\npiece\n' >"$project/long.seq"

measure() {  # FILE CACHE PRESET ARGS...
  local file=$1 cache=$2 preset=$3
  shift 3
  local limit=8G
  [[ $cache == off ]] && limit=0
  XDG_CACHE_HOME=$work/cache KESTROVA_CACHE_MAX=$limit /usr/bin/time -v "$cli" build \
    --sequence-file "$project/long.seq" --comments "$project/comments/" --music "$project/music/" \
    --output lm --force --quiet "$@" >"$work/out.log" 2>"$work/time.log" ||
    { echo "$file $cache $preset: FAILED $(grep -v '^\s' "$work/time.log" | head -2)"; return; }
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; print s}' "$work/time.log")
  rss=$(awk '/Maximum resident set size/ {printf "%.0f", $NF/1024}' "$work/time.log")
  printf '%-16s %-5s %-8s %7.2f s %6s MB\n' "$file" "$cache" "$preset" "$wall" "$rss"
}

for h in "${hours[@]}"; do
  for fmt in mp3 flac; do
    file=music${h}h.$fmt
    ln -sf "$work/media/$file" "$project/music/piece.$fmt"
    for preset in ${PRESETS:-Origine Podcast Flac48}; do
      args=()
      [[ $preset == Podcast ]] && args=(--preset Podcast)
      [[ $preset == Flac48 ]] && args=(--format flac --rate 48000 --channels 2)
      rm -rf "$work/cache"
      for cache in off cold warm; do measure "$file" "$cache" "$preset" "${args[@]}"; done
    done
    rm -f "$project/music/piece.$fmt"
  done
  # The peer: ffmpeg alone decoding the 61 s used into the specified format.
  /usr/bin/time -v ffmpeg -v error -y -t 61 -i "$work/media/music${h}h.mp3" -ac 1 -ar 22050 -c:a adpcm_ima_wav \
    "$work/peer.wav" 2>"$work/time.log"
  awk -v f="music${h}h.mp3" -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; w=s}
    /Maximum resident set size/ {r=$2/1024} END {printf "%-16s ffmpeg -t 61  %7.2f s %6.0f MB\n", f, w, r}' "$work/time.log"
done
rm -rf "$work/cache"
