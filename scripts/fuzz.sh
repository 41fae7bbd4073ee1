#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer) and runs each of them for a bounded time; fails on any finding.
#
#   scripts/fuzz.sh [SECONDS] [--jobs N] [--target NAME]... [--keep]
#
#   SECONDS        time per target, default 20 (e.g. 600 for a longer campaign)
#   --jobs N       targets run at the same time, default: all of them, at most
#                  the number of processors
#   --target NAME  run only this target (repeatable); the list is fuzz/targets.txt
#   --keep         keep the scratch folder (grown corpora, logs) afterwards
#
# The seeds (fuzz/targets.txt names their folders, fuzz/regressions/<target>/
# is added) are copied into a scratch folder, so the repository is never
# written. A finding leaves its input and log in the scratch folder, whose
# path is printed; copy the input into fuzz/regressions/<target>/ and add a
# test for it. The build folder is build-fuzz, or $KESTROVA_FUZZ_BUILD.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=20
jobs=0
keep=0
only=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --jobs) jobs=$2; shift 2 ;;
    --jobs=*) jobs=${1#--jobs=}; shift ;;
    --target) only+=("$2"); shift 2 ;;
    --target=*) only+=("${1#--target=}"); shift ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    [0-9]*) seconds=$1; shift ;;
    *) echo "fuzz.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ $seconds =~ ^[0-9]+$ && $seconds -gt 0 ]] || { echo "fuzz.sh: SECONDS must be a positive number" >&2; exit 2; }

build=${KESTROVA_FUZZ_BUILD:-build-fuzz}
echo "=== fuzz: configure and build ($build)"
CC=clang CXX=clang++ cmake -S . -B "$build" -DKESTROVA_FUZZ=ON -DKESTROVA_BUILD_TESTS=OFF \
  -DKESTROVA_BUILD_GUI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz >/dev/null

# The targets and their seed folders.
declare -A seeds=()
targets=()
while read -r name dirs; do
  [[ -z $name || $name == \#* ]] && continue
  if [[ ${#only[@]} -gt 0 ]]; then
    wanted=0
    for o in "${only[@]}"; do [[ $o == "$name" ]] && wanted=1; done
    [[ $wanted -eq 1 ]] || continue
  fi
  targets+=("$name")
  seeds[$name]="$dirs fuzz/regressions/$name"
done < fuzz/targets.txt
[[ ${#targets[@]} -gt 0 ]] || { echo "fuzz.sh: no such target: ${only[*]}" >&2; exit 2; }
[[ $jobs -gt 0 ]] || jobs=$(nproc)
[[ $jobs -le ${#targets[@]} ]] || jobs=${#targets[@]}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-fuzz.XXXXXX")
cleanup() { [[ $keep -eq 1 ]] || rm -rf "$scratch"; }
trap cleanup EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Leaks inside the decoding libraries themselves are not ours to find.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0}

run_target() {
  local name=$1 dir=$scratch/$1
  mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/tmp"
  local seed f
  for seed in ${seeds[$name]}; do
    [[ -d $seed ]] || continue
    for f in "$seed"/*; do
      if [[ -f $f && $f != *.md && $f != *.py ]]; then
        cp "$f" "$dir/corpus/$(basename "$seed")_$(basename "$f")"
      fi
    done
  done
  # The targets that read files back take their scratch files from TMPDIR.
  local rc=0
  TMPDIR=$dir/tmp "$build/fuzz/$name" "$dir/corpus" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/" >"$dir/log" 2>&1 || rc=$?
  echo "$rc" >"$dir/rc"
}

echo "=== fuzz: ${#targets[@]} targets, ${seconds} s each, $jobs at a time"
running=0
for name in "${targets[@]}"; do
  run_target "$name" &
  running=$((running + 1))
  if [[ $running -ge $jobs ]]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

failed=0
printf '%-24s %12s %9s %8s  %s\n' target runs exec/s corpus result
for name in "${targets[@]}"; do
  dir=$scratch/$name
  rc=$(cat "$dir/rc" 2>/dev/null || echo 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -1)
  corpus=$(find "$dir/corpus" -type f | wc -l)
  artifacts=$(find "$dir/artifacts" -type f | wc -l)
  result=ok
  if [[ $rc -ne 0 || $artifacts -gt 0 ]]; then
    result="FINDING (exit $rc): $dir/artifacts, log $dir/log"
    failed=1
  fi
  printf '%-24s %12s %9s %8s  %s\n' "$name" "${runs:-?}" "${speed:-?}" "$corpus" "$result"
done

if [[ $failed -ne 0 ]]; then
  keep=1
  for name in "${targets[@]}"; do
    dir=$scratch/$name
    if [[ $(cat "$dir/rc" 2>/dev/null || echo 1) -ne 0 ]]; then
      echo "--- $name: end of log"
      grep -v '^#[0-9]' "$dir/log" | tail -40
    fi
  done
  echo "=== fuzz: findings; inputs and logs kept in $scratch"
  exit 1
fi
[[ $keep -eq 1 ]] && echo "=== fuzz: scratch folder kept: $scratch"
echo "=== fuzz: no findings"
