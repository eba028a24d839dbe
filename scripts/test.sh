#!/usr/bin/env bash
# Builds with warnings and sanitizers and runs every test. Exits non-zero on any failure.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/deps.sh"
BUILD="${MP_TEST_BUILD_DIR:-$ROOT/build-test}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMP_SANITIZE=ON -DMP_BUILD_TESTS=ON
JOBS="${MP_JOBS:-$(nproc)}"
# Paths below the project's parent folder are hashed relative, so work trees share ccache hits.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$ROOT")}"
cmake --build "$BUILD" -j "$JOBS"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# A fresh build's ctest knows no test's duration and would start the longest
# (the whole-program runs that wait out real time-outs) wherever they fall in
# the order; seed its cost data so they start first. ctest keeps it up to date.
COSTS="$BUILD/Testing/Temporary/CTestCostData.txt"
if [ ! -f "$COSTS" ]; then
  mkdir -p "$(dirname "$COSTS")"
  cp "$ROOT/tests/ctest_cost_seed.txt" "$COSTS"
fi
cd "$BUILD"
ctest --output-on-failure -j "$JOBS" "$@"
