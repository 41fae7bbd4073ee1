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

# Each stage is a preset of CMakePresets.json: its folder, options and tests.
stage() {
  local preset=$1
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  echo "=== $preset: tests"
  ctest --preset "$preset" -j"$jobs"
}

stage test
if [[ $quick -eq 0 ]]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  stage asan
  # ThreadSanitizer needs a build of its own (it cannot be combined with
  # AddressSanitizer); it runs the suites whose code shares work between
  # threads: the loader, the writer and the worker pool, and the build.
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  stage tsan
  scripts/fuzz.sh 20
  scripts/check-package.sh
fi
echo "=== all tests passed"
