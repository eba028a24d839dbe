#!/usr/bin/env bash
# Builds the program, writes the sample station's program folder into a work
# folder when it has none yet and starts the program there on the simulated
# station.
#
#   scripts/run.sh [--reset-work] [program arguments ...]
#
# The work folder (./work, or MP_WORK_DIR) keeps the operator's settings from
# run to run; --reset-work (or MP_RESET_WORK=1) writes the sample files again
# (and with them the configuration's next serial number).
#
# The work folder gets the program, the simulated station's library, the two
# stand-in libraries (pretest and sibling controller) and the stand-in programs
# the station runs in place of the device-toggle program, the partitioning tool
# and the companion diagnostics tool ("HdRig\HandyRigs_5520.exe").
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
or run a whole production run without a hand on the window:
  QT_QPA_PLATFORM=offscreen scripts/run.sh /s Default.ini
(README.md; the line host without a screen: docs/integrator.md)
MSG
  exit 2
fi

"$ROOT/scripts/deps.sh"
BUILD="${MP_RUN_BUILD_DIR:-$ROOT/build-run}"
WORK="${MP_WORK_DIR:-$ROOT/work}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$ROOT")}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMP_BUILD_TESTS=OFF
# only what the work folder needs (not the benchmark)
cmake --build "$BUILD" -j "${MP_JOBS:-$(nproc)}" --target mp5520rn make_sample_station sieve_standin \
  qv5518rn_standin mp_devtoggle mp_diskpart mp_handyrig
mkdir -p "$WORK"
if [ "$RESET" = 1 ] || [ ! -e "$WORK/System.ini" ]; then
  if [ -e "$WORK/System.ini" ]; then
    echo "Warning: --reset-work writes the sample station's files over those in $WORK: the operator's settings" \
         "are lost and the serial numbers of Config/Default.ini start again from the sample's first" \
         "(drives made before would get the same serial numbers again)." >&2
  fi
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
# the programs the simulated station starts in place of the system's and the maker's tools
for p in mp_devtoggle mp_diskpart mp_handyrig; do cp -f "$BUILD/$p" "$WORK/"; done
cd "$WORK"
exec "$WORK/mp5520rn" "$@"
