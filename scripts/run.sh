#!/usr/bin/env bash
# Builds the program, writes the sample station's program folder into a work
# folder and starts the program there on the simulated station.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/deps.sh"
BUILD="${MP_RUN_BUILD_DIR:-$ROOT/build-run}"
WORK="${MP_WORK_DIR:-$ROOT/work}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMP_BUILD_TESTS=OFF
cmake --build "$BUILD" -j "$(nproc)"
mkdir -p "$WORK"
"$BUILD/make_sample_station" "$WORK"
cp -f "$BUILD/mp5520rn" "$WORK/"
for f in "$BUILD"/libmpsim.so*; do cp -f "$f" "$WORK/"; done
mkdir -p "$WORK/SieveTestDll"
cp -f "$BUILD/SieveTestDll/Sieve.dll" "$WORK/SieveTestDll/"
cp -f "$BUILD/QV5518RNDLL.dll" "$WORK/"
cd "$WORK"
exec "$WORK/mp5520rn" "$@"
