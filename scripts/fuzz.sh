#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ (clang, ASan and UBSan, build folder
# build-fuzz) and runs each for the given number of seconds.
#
#   scripts/fuzz.sh [seconds per harness, default 60] [harness ...]
#
# Harnesses run MP_JOBS at a time (default: half the cores). Each keeps its
# corpus in build-fuzz/corpus/<harness> (started from the sample station's
# files) and writes what it finds to build-fuzz/findings/<harness>/. Exits
# non-zero when a harness found a crash, a leak, a time-out or a failed check.
# A finding is mended in the code and its input kept as a test of the normal
# suite (tests/*/fuzz_regression_test.cpp).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_EACH="${1:-60}"
shift || true
"$ROOT/scripts/deps.sh" clang
CLANG_MAJOR="$(clang -dumpversion | cut -d. -f1)"
# libFuzzer and the sanitizer runtimes of this clang.
"$ROOT/scripts/deps.sh" "libclang-rt-${CLANG_MAJOR}-dev"
BUILD="${MP_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
JOBS="${MP_JOBS:-$(( ($(nproc) + 1) / 2 ))}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$ROOT")}"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DMP_FUZZ=ON -DMP_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target fuzzers

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for f in "$ROOT"/fuzz/*_fuzz.cpp; do harnesses+=("$(basename "$f" .cpp)"); done
fi
"$BUILD/fuzz_seeds" "$BUILD/corpus"

max_len() {
  case "$1" in
    burn_in_block_fuzz) echo 170000 ;;   # the 0x28000-byte block and the header bytes
    mp_info_fuzz) echo 24576 ;;
    firmware_loader_fuzz) echo 16384 ;;
    *) echo 8192 ;;
  esac
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_one() {
  local name="$1"
  mkdir -p "$BUILD/corpus/$name" "$BUILD/findings/$name"
  if "$BUILD/$name" "$BUILD/corpus/$name" -max_total_time="$SECONDS_EACH" -max_len="$(max_len "$name")" \
       -timeout=20 -rss_limit_mb=4096 -artifact_prefix="$BUILD/findings/$name/" -print_final_stats=1 \
       >"$BUILD/findings/$name.log" 2>&1; then
    echo "$name: no finding ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD/findings/$name.log" | grep -o '[0-9]*$' || echo '?') inputs)"
  else
    echo "$name: FINDING, see $BUILD/findings/$name.log and $BUILD/findings/$name/"
    return 1
  fi
}

start=$(date +%s)
status=0
pids=()
names=()
for name in "${harnesses[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do sleep 1; done
  run_one "$name" &
  pids+=($!)
  names+=("$name")
done
for i in "${!pids[@]}"; do wait "${pids[$i]}" || status=1; done
echo "== fuzzing: ${#harnesses[@]} harness(es), $SECONDS_EACH s each, $(( $(date +%s) - start )) s in all"
exit $status
