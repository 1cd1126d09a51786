#!/usr/bin/env bash
# Installs what is missing, builds Vantrel with its tests and runs every test through CTest.
# Tests that need a display get one from Xvfb (Mesa's software OpenGL) when none is set.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./tools/install-deps.sh
./tools/build.sh
jobs=$(nproc)
run_ctest() {
  ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" "$@"
}
if [ -z "${DISPLAY:-}" ]; then
  export -f run_ctest
  export jobs
  xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX +render -noreset" bash -c 'run_ctest "$@"' run_ctest "$@"
else
  run_ctest "$@"
fi
