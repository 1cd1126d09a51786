#!/usr/bin/env bash
# Installs what is missing, builds Vantrel with its tests and runs every test through CTest.
# Tests that need a display get one from Xvfb (Mesa's software OpenGL) when none is set.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./tools/install-deps.sh
./tools/build.sh
jobs=$(nproc)
tests=(ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" "$@")
if [ -z "${DISPLAY:-}" ]; then
  # xvfb-run is a POSIX shell script: it passes a command on, but not shell functions exported from here.
  exec xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX +render -noreset" "${tests[@]}"
fi
exec "${tests[@]}"
