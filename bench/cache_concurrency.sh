#!/usr/bin/env bash
# 8 builds at once, 7 rounds, sharing one decoded cache with a tight bound:
#   cache_concurrency.sh KESTROVA-CLI [BOUND]
# Run from a copy of the script placed in a project folder holding
# comments/ and music/ (compressed clips, e.g. made with lame from
# make_project.sh's WAV files), projet.seq and levels. Every soundtrack is
# compared with the build without the cache; prints the failures, the
# wrong soundtracks and the temporary files left.
cli=${1:?cli}; bound=${2:-20M}
cd "$(dirname "$0")"
read -r Lc Lm slope < levels
args() { echo build --sequence-file projet.seq --comments comments/ --music music/ --comment-level $Lc --music-level $Lm --slope $slope --quiet --output "$1"; }
export XDG_CACHE_HOME=$PWD/cache-conc
rm -rf "$XDG_CACHE_HOME"
KESTROVA_CACHE_MAX=0 $cli $(args ref) >/dev/null 2>&1
fail=0; wrong=0; runs=0
for round in 1 2 3 4 5 6 7; do
  pids=()
  for k in 0 1 2 3 4 5 6 7; do
    KESTROVA_CACHE_MAX=$bound $cli $(args b$k) >log$k 2>&1 & pids+=($!)
  done
  for k in 0 1 2 3 4 5 6 7; do
    runs=$((runs+1))
    if ! wait ${pids[$k]}; then fail=$((fail+1)); grep -v '^$' log$k | tail -2; fi
    cmp -s comments/ref.wav comments/b$k.wav || wrong=$((wrong+1))
  done
done
echo "runs $runs failed $fail wrong $wrong; temporaries left: $(ls -a $XDG_CACHE_HOME/kestrova | grep -c '^\.tmp-')"
