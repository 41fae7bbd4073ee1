#!/usr/bin/env bash
# Sets everything up and passes the whole test suite:
#   1. the normal build and its tests,
#   2. the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer,
#      then the audio and assembly suites built with ThreadSanitizer,
#   3. every fuzz target for 20 s (scripts/fuzz.sh), failing on any finding,
#   4. the Debian package, built and checked as installed (scripts/check-package.sh).
# ./test.sh --quick runs the first stage only (for local loops).
set -euo pipefail
cd "$(dirname "$0")"
quick=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    -h|--help) echo "usage: ./test.sh [--quick]"; exit 0 ;;
    *) echo "test.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

source scripts/packages.sh
scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

jobs=$(nproc)

stage() {
  local dir=$1; shift
  echo "=== $dir: configure and build"
  cmake -S . -B "$dir" -DKESTROVA_BUILD_TESTS=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "=== $dir: tests"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

# The ThreadSanitizer stage: the audio and assembly suites (and the tool
# their tests run).
tsan_stage() {
  local dir=$1
  echo "=== $dir: configure and build (ThreadSanitizer)"
  cmake -S . -B "$dir" -DKESTROVA_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_TSAN=ON \
    -DKESTROVA_BUILD_GUI=OFF >/dev/null
  cmake --build "$dir" -j"$jobs" --target audio_tests assembly_tests kestrova-cli
  echo "=== $dir: tests"
  local suite
  for suite in audio assembly; do
    ctest --test-dir "$dir/tests/$suite" --output-on-failure -j"$jobs"
  done
}

stage build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [[ $quick -eq 0 ]]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  stage build-asan -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_SANITIZE=ON
  # ThreadSanitizer needs a build of its own (it cannot be combined with
  # AddressSanitizer); it runs the suites whose code shares work between
  # threads: the loader, the writer and the worker pool, and the build.
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  tsan_stage build-tsan
  scripts/fuzz.sh 20
  scripts/check-package.sh
fi
echo "=== all tests passed"
