#!/usr/bin/env bash
# Usage: scripts/windows-test.sh
# Cross-builds the 32-bit Windows executables and the test suite with MinGW-w64
# into build-windows/, runs the tests under Wine in a private prefix, then
# compares the Windows programs' output with the Linux build's (build/).
# Exits non-zero when a test or a comparison fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arguments.sh
args_check 0 -- "$@"
source scripts/steps.sh
root=$PWD
dir=build-windows

./scripts/setup.sh

# Packages, when missing: the cross compiler, GoogleTest's sources, and Wine
# with its 32-bit half.
need=()
command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-i686-posix)
[[ -f /usr/src/googletest/CMakeLists.txt ]] || need+=(googletest)
command -v wine >/dev/null || need+=(wine)
dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "ok installed" || need+=(wine32:i386)
"$(dirname "$0")/apt-install.sh" ${need[@]+"${need[@]}"}

steps_build "$dir" windows all -- -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
  -DOTHELLO_FUZZ=OFF

# The prefix the toolchain's emulator uses. Wine's server and background
# services are started here with their standard streams on /dev/null: started
# by the first test instead, they would hold CTest's output pipe open.
export WINEPREFIX=$root/$dir/wineprefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY
mkdir -p "$WINEPREFIX"
# The server stays up for a minute after the last Windows program, so a run that
# is killed leaves nothing behind for long. One already running for this prefix
# (another run here) is used and left alone.
started=0
wineserver -p60 </dev/null >/dev/null 2>&1 && started=1
stop_wine() { if ((started)); then wineserver -k >/dev/null 2>&1 || true; fi; }
trap stop_wine EXIT
wineboot -i </dev/null >/dev/null 2>&1

status=0
steps_say "running the tests of $dir/ under Wine with $build_jobs jobs"
ctest --test-dir "$dir" --output-on-failure -j "$build_jobs" </dev/null || status=$?

./scripts/windows-compare.sh "$dir" build || status=1
exit "$status"
