#!/usr/bin/env bash
# Builds the program, writes the sample station's program folder into a work
# folder when it has none yet and starts the program there on the simulated
# station.
#
#   scripts/run.sh [--reset-work] [program arguments ...]
#
# The work folder (./work, or MP_WORK_DIR) keeps the operator's settings from
# run to run; --reset-work (or MP_RESET_WORK=1) writes the sample files again.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
RESET="${MP_RESET_WORK:-0}"
if [ "${1:-}" = "--reset-work" ]; then RESET=1; shift; fi

# The program is a window: without a display it cannot start (unless Qt is
# told to draw offscreen, as the screenshot mode does).
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
No display: DISPLAY and WAYLAND_DISPLAY are not set, so the window cannot open.
Run the program on a virtual display:
  xvfb-run -a scripts/run.sh            (Debian package xvfb)
or grab a page into a picture without any display:
  QT_QPA_PLATFORM=offscreen MP_SCREENSHOT=/tmp/main.png MP_SCREENSHOT_PAGE=TS_Parameter scripts/run.sh
MSG
  exit 2
fi

"$ROOT/scripts/deps.sh"
BUILD="${MP_RUN_BUILD_DIR:-$ROOT/build-run}"
WORK="${MP_WORK_DIR:-$ROOT/work}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$ROOT")}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMP_BUILD_TESTS=OFF
cmake --build "$BUILD" -j "${MP_JOBS:-$(nproc)}"
mkdir -p "$WORK"
if [ "$RESET" = 1 ] || [ ! -e "$WORK/System.ini" ]; then
  "$BUILD/make_sample_station" "$WORK"
  echo "Wrote the sample station into $WORK."
else
  echo "Using the station in $WORK as it is (scripts/run.sh --reset-work writes the sample files again)."
fi
# the program and its libraries always come from this build
cp -f "$BUILD/mp5520rn" "$WORK/"
for f in "$BUILD"/libmpsim.so*; do cp -f "$f" "$WORK/"; done
mkdir -p "$WORK/SieveTestDll"
cp -f "$BUILD/SieveTestDll/Sieve.dll" "$WORK/SieveTestDll/"
cp -f "$BUILD/QV5518RNDLL.dll" "$WORK/"
cd "$WORK"
exec "$WORK/mp5520rn" "$@"
