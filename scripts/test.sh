#!/usr/bin/env bash
# Sets up, builds and runs every test.
# Usage: scripts/test.sh [--sanitize | --tsan]
#   --sanitize: a second build with ASan and UBSan, every test
#   --tsan:     a build with ThreadSanitizer of the run, library and search tests,
#               which are the ones with threads of their own (the file lookups, the
#               file lock, the fuzzy grouping)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--sanitize" ]; then
  "$root/scripts/setup.sh" "$root/build-asan" -DSORRELBY_WERROR=ON -DSORRELBY_SANITIZE=ON -DSORRELBY_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=Debug
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest --test-dir "$root/build-asan" --output-on-failure --parallel "${SORRELBY_JOBS:-$(nproc)}"
elif [ "${1:-}" = "--tsan" ]; then
  build="$root/build-tsan"
  selection='^(run|library|search)_'
  SORRELBY_BUILD_TARGETS=none "$root/scripts/setup.sh" "$build" -DSORRELBY_WERROR=ON \
    -DSORRELBY_SANITIZE=thread -DSORRELBY_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
  mapfile -t targets < <(ctest --test-dir "$build" -N -R "$selection" | sed -n 's/^ *Test *#[0-9]*: //p' | grep -E "$selection")
  cmake --build "$build" --parallel "${SORRELBY_JOBS:-$(nproc)}" --target "${targets[@]}"
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"
  ctest --test-dir "$build" --output-on-failure --parallel "${SORRELBY_JOBS:-$(nproc)}" -R "$selection"
else
  "$root/scripts/setup.sh" "$root/build" -DSORRELBY_WERROR=ON
  ctest --test-dir "$root/build" --output-on-failure --parallel "${SORRELBY_JOBS:-$(nproc)}"
fi
