#!/usr/bin/env bash
# Side-by-side timing of `kestrova-cli build` against ffmpeg and sox doing
# the same job, with `cat` of the input files as the floor.
#
#   bench/compare.sh [--minutes "60 10"] [--runs 5] [--cores "all 0,1"]
#                    [--cli PATH] [--before PATH] [--work DIR] [--no-peers]
#
#   --minutes  the soundtrack lengths to test (a project is made for each;
#              600 is the 10-hour project, some 6.5 GB of input)
#   --runs     runs of every command, taken in turn, each round starting one
#              command further on, every other one backwards
#              (A B C, C B A, B C A, A C B ...)
#   --cores    the processor sets to run every command on, each a table of
#              its own: `all`, or a list for `taskset -c` (e.g. 0,1 for two
#              cores); default all
#   --cli      the kestrova-cli to time (default build-perf/src/cli/kestrova-cli)
#   --before   a second kestrova-cli (an earlier build) timed beside it; the
#              two soundtracks are compared byte for byte
#   --work     where the projects and outputs go (default build-perf/compare)
#   --no-peers time only cat and kestrova-cli
#
# For each length and processor set it prints one table: median, fastest
# and slowest wall time, the peak resident memory (/usr/bin/time -v) and
# each command's time as a multiple of kestrova-cli's; at the end, one row
# per length and set with the medians and the peers' ratios (the README's
# tables). Before each run the written files are
# flushed to disk (sync, untimed). A last table times the decoding of the
# longest soundtrack to 16-bit PCM. The projects are made by
# bench/make_project.sh and kept in the work folder, never in tracked files;
# the peer pipelines are written by bench/peers.sh (see bench/README.md).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)

minutes="60 10"
runs=5
core_sets="all"
cli="$repo/build-perf/src/cli/kestrova-cli"
before=""
work="$repo/build-perf/compare"
peers=1
while (($#)); do
  case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cores) core_sets=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --no-peers) peers=0; shift ;;
    -h|--help) sed -n '2,29p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "compare.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

# The tools this needs; GNU time comes from the Debian package "time".
need_packages=()
[[ -x /usr/bin/time ]] || need_packages+=(time)
command -v taskset >/dev/null || need_packages+=(util-linux)
for tool in sox espeak-ng ffmpeg; do command -v "$tool" >/dev/null || need_packages+=("$tool"); done
if ((${#need_packages[@]})); then
  if [[ $(id -u) -eq 0 ]]; then
    apt-get install -y "${need_packages[@]}" >/dev/null
  else
    echo "compare.sh: missing packages; run: sudo apt-get install ${need_packages[*]}" >&2
    exit 1
  fi
fi
[[ -x "$cli" ]] || { echo "compare.sh: no kestrova-cli at $cli (build build-perf first)" >&2; exit 1; }
cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")
if [[ -n "$before" ]]; then before=$(cd "$(dirname "$before")" && pwd)/$(basename "$before"); fi
mkdir -p "$work"
work=$(cd "$work" && pwd)

pin=()
# set_cores SET: the commands that follow run on SET ("all": no taskset).
set_cores() {
  pin=()
  cpu_note="all $(nproc) cores"
  if [[ $1 != all ]]; then
    pin=(taskset -c "$1")
    cpu_note="cores $1 (taskset)"
  fi
}

# run_timed OUTVAR CMD... : runs the command, sets OUTVAR to "seconds kbytes".
run_timed() {
  local var=$1; shift
  local log="$work/.time.log" t0 t1
  # The files the previous command wrote go to disk first (untimed), so
  # that no command pays for another's writing.
  sync
  t0=$(date +%s%N)
  if ! /usr/bin/time -v -o "$log" "${pin[@]}" "$@" >"$work/.out.log" 2>&1; then
    echo "compare.sh: failed: $*" >&2
    cat "$work/.out.log" >&2
    exit 1
  fi
  t1=$(date +%s%N)
  local kb
  kb=$(awk -F ': ' '/Maximum resident set size/ { print $2 }' "$log")
  printf -v "$var" '%s %s' "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')" "$kb"
}

# table TITLE REF NAMES... ; results in times_<i> / mem_<i> (space lists)
print_table() {
  local title=$1 ref=$2; shift 2
  local names=("$@") i
  echo
  echo "$title"
  printf '  %-34s %9s %9s %9s %9s %10s\n' "command" "median s" "min s" "max s" "peak MB" "× kestrova"
  local refmed
  refmed=$(median "${times[$ref]}")
  for i in "${!names[@]}"; do
    local med mn mx mem ratio
    med=$(median "${times[$i]}")
    mn=$(values "${times[$i]}" | head -1)
    mx=$(values "${times[$i]}" | tail -1)
    mem=$(values "${mems[$i]}" | tail -1)
    ratio=$(awk -v a="$med" -v b="$refmed" 'BEGIN { printf "%.2f", a / b }')
    printf '  %-34s %9.3f %9.3f %9.3f %9.1f %10s\n' "${names[$i]}" "$med" "$mn" "$mx" \
      "$(awk -v k="$mem" 'BEGIN { print k / 1024 }')" "$ratio"
  done
}

values() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g; }
median() { values "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measure NAMES-ARRAY COMMANDS-ARRAY: every command once per round, rounds
# in turn; fills times[i] and mems[i].
declare -a times mems
# Each round starts one command further on, every other round in the
# reverse order (A B C, C B A, B C A, A C B, ...), so that no command
# always runs right after the same one.
measure() {
  local -n m_names=$1 m_cmds=$2
  local r j i result count=${#m_cmds[@]}
  times=(); mems=()
  for ((r = 1; r <= runs; r++)); do
    for ((j = 0; j < count; j++)); do
      if ((r % 2)); then
        i=$(((j + r / 2) % count))
      else
        i=$(((count - 1 - j + r / 2) % count))
      fi
      # shellcheck disable=SC2086
      run_timed result bash -c "${m_cmds[$i]}"
      times[i]+="${result% *} "
      mems[i]+="${result#* } "
    done
  done
}

echo "kestrova-cli: $cli"
[[ -n "$before" ]] && echo "before:       $before"
echo "machine: $(nproc) cores, $(awk -F ': ' '/model name/ { print $2; exit }' /proc/cpuinfo); runs: $runs, median shown; processor sets: $core_sets"

# The summary rows: length, set, then the medians of cat, ours, before,
# ffmpeg (volume), sox ("-" when not run).
summary=()
# med_of NAME : the median of the command named NAME in the last table, or -.
med_of() {
  local i
  for i in "${!names[@]}"; do
    if [[ ${names[$i]} == "$1" ]]; then median "${times[$i]}"; return; fi
  done
  echo -
}

longest=""
longest_minutes=0
for m in $minutes; do
  project="$work/proj$m"
  echo "making the $m-minute project in $project ..." >&2
  "$here/make_project.sh" "$project" "$m"
  "$here/peers.sh" "$project" "$work/peers$m"
  read -r Lc Lm slope <"$project/levels"
  build_args="build --sequence-file $project/projet.seq --comments $project/comments --music $project/music --comment-level $Lc --music-level $Lm --slope $slope --quiet"

  names=("cat of the input files (floor)")
  cmds=("cat \$(cat $work/peers$m/inputs.txt) >/dev/null")
  ref=1
  names+=("kestrova-cli build")
  cmds+=("$cli $build_args --output bande")
  if [[ -n "$before" ]]; then
    names+=("kestrova-cli build (before)")
    cmds+=("$before $build_args --output bande-before")
  fi
  if ((peers)); then
    names+=("ffmpeg (volume expression)" "ffmpeg (sidechaincompress)" "sox (fades, three streams)")
    cmds+=("$work/peers$m/ffmpeg-volume.sh" "$work/peers$m/ffmpeg-sidechain.sh" "$work/peers$m/sox.sh")
  fi
  # Warm the page cache once.
  bash -c "${cmds[0]}"
  windows=$(wc -l <"$project/plan.tsv")
  inputs_mb=$(tr '\n' '\0' <"$work/peers$m/inputs.txt" | xargs -0 du -cb | awk '$2 == "total" { t += $1 } END { printf "%.0f", t / 1e6 }')
  for set in $core_sets; do
    set_cores "$set"
    measure names cmds
    print_table "$m-minute soundtrack: $windows comment windows, 4 music pieces (44 100 Hz stereo), ${inputs_mb} MB of input; $cpu_note" \
      "$ref" "${names[@]}"
    summary+=("$m $set $(med_of "cat of the input files (floor)") $(med_of "kestrova-cli build") $(med_of "kestrova-cli build (before)") $(med_of "ffmpeg (volume expression)") $(med_of "sox (fades, three streams)")")
    if [[ -n "$before" ]]; then
      if cmp -s "$project/comments/bande.wav" "$project/comments/bande-before.wav"; then
        echo "  soundtracks of kestrova-cli and the earlier build: identical bytes"
      else
        echo "  soundtracks of kestrova-cli and the earlier build: DIFFERENT" >&2
        echo "  soundtracks of kestrova-cli and the earlier build: DIFFERENT"
      fi
    fi
  done
  if ((m > longest_minutes)); then
    longest="$project/comments/bande.wav"
    longest_minutes=$m
  fi
done

# Decoding the longest soundtrack (IMA ADPCM) to 16-bit PCM WAV.
if [[ -n "$longest" ]]; then
  out="$work/decoded"
  mkdir -p "$out"
  names=("cat of the soundtrack (floor)" "kestrova-cli decode")
  cmds=("cat $longest >/dev/null" "$cli decode $longest $out/kestrova.wav")
  if ((peers)); then
    names+=("ffmpeg -c:a pcm_s16le" "sox -e signed -b 16")
    cmds+=("ffmpeg -nostdin -hide_banner -loglevel error -y -i $longest -c:a pcm_s16le $out/ffmpeg.wav"
           "sox $longest -e signed -b 16 $out/sox.wav")
  fi
  bash -c "${cmds[0]}"
  set_cores "${core_sets%% *}"
  measure names cmds
  size_mb=$(du -m "$longest" | cut -f1)
  print_table "decoding the soundtrack $longest ($size_mb MB of IMA ADPCM) to 16-bit PCM WAV; $cpu_note" \
    1 "${names[@]}"
fi

# One row per length and processor set, as bench/README.md gives them.
echo
echo "summary (medians in seconds; ratios: the peer's time / kestrova-cli's)"
printf '  %-8s %-8s %8s %12s %8s %10s %8s %12s %9s\n' minutes cores cat kestrova-cli before "ffmpeg vol" sox "ffmpeg/ours" "sox/ours"
for row in "${summary[@]}"; do
  read -r m set c k b f x <<<"$row"
  ratio() { [[ $1 == - ]] && echo - || awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", a / b }'; }
  printf '  %-8s %-8s %8s %12s %8s %10s %8s %12s %9s\n' "$m" "$set" "$c" "$k" "$b" "$f" "$x" "$(ratio "$f" "$k")" "$(ratio "$x" "$k")"
done
