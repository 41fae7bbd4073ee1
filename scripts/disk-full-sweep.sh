#!/usr/bin/env bash
# Usage: disk-full-sweep.sh CLI [STEP_BYTES] [LEVELS]
# Builds the demo project's soundtrack with chapters on a small tmpfs (run as
# root) whose free space is, level after level, STEP_BYTES (default 512) less
# than the finished file needs, down to LEVELS steps (default 40), for FLAC
# (Streaming), MP3 (Podcast) and Opus. An earlier soundtrack of the same name
# is in place at each build. Counts, per format, the builds that reported
# success, those that replaced the earlier file, and the committed files that
# do not decode whole (flac -t, ffmpeg's sample count against the full build's).
set -uo pipefail
cli=$(readlink -f "$1"); step=${2:-512}; levels=${3:-40}
demo=$(cd "$(dirname "$0")/.." && pwd)/examples/demo
mnt=$(mktemp -d /tmp/kestrova-full.XXXX)
mount -t tmpfs -o size=64M tmpfs "$mnt" || exit 1
trap 'cd /; umount "$mnt"; rmdir "$mnt"' EXIT
cp -R "$demo" "$mnt/demo"; cd "$mnt/demo"
samples() { ffmpeg -v error -i "$1" -f s16le - 2>/dev/null | wc -c; }
total_broken=0
for job in "flac:--preset Streaming" "mp3:--preset Podcast" "opus:--format opus --rate 48000 --channels 2"; do
  ext=${job%%:*}; opts=${job#*:}
  target=comments/sweep.$ext
  # shellcheck disable=SC2086
  "$cli" build --output sweep --sequence demo --quiet --chapters $opts >/dev/null 2>&1 || { echo "reference build failed"; exit 1; }
  size=$(stat -c %s "$target"); want=$(samples "$target")
  ok=0 replaced=0 broken=0 refused=0
  for ((k = 1; k <= levels; ++k)); do
    echo "the earlier soundtrack" > "$target"
    rm -f filler; sync
    free=$(( $(stat -f -c '%a*%S' . ) ))
    fill=$(( free - size + k * step ))
    (( fill > 0 )) && head -c "$fill" /dev/zero > filler 2>/dev/null
    # shellcheck disable=SC2086
    if "$cli" build --output sweep --sequence demo --quiet --chapters $opts >/dev/null 2>err.txt; then ok=$((ok + 1)); else refused=$((refused + 1)); fi
    if ! cmp -s "$target" <(echo "the earlier soundtrack"); then
      replaced=$((replaced + 1))
      good=1
      [[ $ext == flac ]] && ! flac -t -s "$target" 2>/dev/null && good=0
      [[ $(samples "$target") != "$want" ]] && good=0
      (( good )) || broken=$((broken + 1))
    fi
  done
  rm -f filler
  echo "$ext: $levels levels ($step-byte steps under $size bytes): exit 0 $ok, refused $refused, replaced $replaced, broken committed $broken"
  total_broken=$((total_broken + broken))
done
echo "broken files committed: $total_broken"
exit $(( total_broken > 0 ))
