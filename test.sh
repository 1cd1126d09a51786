#!/usr/bin/env bash
# Installs what is missing, builds Vantrel with its tests and runs every test through CTest.
# Tests that need a display get one from Xvfb (Mesa's software OpenGL) when none is set.
# Test cases that skipped themselves are listed after CTest's summary.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./tools/install-deps.sh
./tools/build.sh
jobs=$(nproc)
tests=(ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" "$@")
# Reports of an earlier run would list cases that did not run this time.
rm -rf build/tests/results
status=0
if [ -z "${DISPLAY:-}" ]; then
  # xvfb-run is a POSIX shell script: it passes a command on, but not shell functions exported from here.
  xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX +render -noreset" "${tests[@]}" || status=$?
else
  "${tests[@]}" || status=$?
fi
./tools/skipped-tests.sh build
exit $status
