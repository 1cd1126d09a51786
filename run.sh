#!/usr/bin/env bash
# Installs what is missing, builds Vantrel and starts it: ./run.sh [program arguments]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./tools/install-deps.sh
./tools/build.sh
export QT_XCB_GL_INTEGRATION=${QT_XCB_GL_INTEGRATION:-xcb_glx}
exec ./build/bin/vantrel "$@"
