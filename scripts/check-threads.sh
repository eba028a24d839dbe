#!/usr/bin/env bash
# ThreadSanitizer check: builds the platform, production and window tests and
# the benchmark with -fsanitize=thread (gcc, own build folder build-tsan), runs
# those tests and a 12-port benchmark run, and fails when a test fails or the
# sanitizer reports anything.
#
#   scripts/check-threads.sh [ctest arguments]   e.g. -R 'production\.RunController'
#
# MP_JOBS sets the build and test parallelism (default: the number of cores),
# MP_TSAN_BUILD_DIR the build folder, MP_TSAN_BENCH=0 leaves the benchmark out.
# The sanitizer's reports are kept in <build>/tsan-reports/ (one file per
# process that reported); a summary of them ends the output.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/deps.sh" libtsan2
BUILD="${MP_TSAN_BUILD_DIR:-$ROOT/build-tsan}"
JOBS="${MP_JOBS:-$(nproc)}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$ROOT")}"
start=$(date +%s)
# -O1 keeps the instrumented code fast enough for the window tests; the
# assertions stay in.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DMP_TSAN=ON -DMP_SANITIZE=OFF -DMP_BUILD_TESTS=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target test_platform test_production test_mainwindow run_bench mp5520rn
built=$(date +%s)

REPORTS="$BUILD/tsan-reports"
rm -rf "$REPORTS"
mkdir -p "$REPORTS"
export QT_QPA_PLATFORM=offscreen
# Reports go to files as well as failing the process (exit code 66).
# die_after_fork=0: a test whose run starts the stand-in partitioner as a child
# process from a worker thread is otherwise killed by the sanitizer ("starting
# new threads after multi-threaded fork") instead of being checked.
export TSAN_OPTIONS="suppressions=$ROOT/scripts/tsan.supp:second_deadlock_stack=1:halt_on_error=0:die_after_fork=0:log_path=$REPORTS/tsan:history_size=4"
status=0
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS" -R '^(platform|production|mainwindow)\.' "$@") || status=1
tested=$(date +%s)
if [ "${MP_TSAN_BENCH:-1}" != 0 ] && [ $# -eq 0 ]; then
  echo "== 12-port benchmark under ThreadSanitizer"
  "$BUILD/run_bench" --ports 12 || status=1
fi
done_at=$(date +%s)

count=$(cat "$REPORTS"/tsan.* 2>/dev/null | grep -c '^WARNING: ThreadSanitizer' || true)
echo "== ThreadSanitizer: $count report(s) in $REPORTS"
if [ "$count" -gt 0 ]; then
  status=1
  # Kind and first two frames of each report (functions only), counted.
  cat "$REPORTS"/tsan.* | awk '
    /^WARNING: ThreadSanitizer/ { kind=$0; sub(/ \(pid=.*/, "", kind); want=2; frames=""; next }
    want > 0 && /^    #[0-9]+ / { f=$0; sub(/^    #[0-9]+ /, "", f); sub(/ \/.*$/, "", f);
                                   frames = frames " | " f; if (--want == 0) print kind frames }
  ' | sort | uniq -c | sort -rn | head -40
fi
echo "== times: build $((built - start)) s, tests $((tested - built)) s, benchmark $((done_at - tested)) s, total $((done_at - start)) s"
exit $status
