#!/usr/bin/env bash
# Sets up, builds and runs every test.
# Usage: scripts/test.sh [--sanitize]   (--sanitize: a second build with ASan and UBSan)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--sanitize" ]; then
  "$root/scripts/setup.sh" "$root/build-asan" -DSORRELBY_WERROR=ON -DSORRELBY_SANITIZE=ON -DSORRELBY_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=Debug
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest --test-dir "$root/build-asan" --output-on-failure --parallel "${SORRELBY_JOBS:-$(nproc)}"
else
  "$root/scripts/setup.sh" "$root/build" -DSORRELBY_WERROR=ON
  ctest --test-dir "$root/build" --output-on-failure --parallel "${SORRELBY_JOBS:-$(nproc)}"
fi
