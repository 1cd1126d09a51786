#!/usr/bin/env bash
# Installs what is missing, builds Vantrel and starts it: ./run.sh [program arguments]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
# Their progress goes to standard error: standard output carries only the program's own answers (--help).
./tools/install-deps.sh >&2
./tools/build.sh >&2
export QT_XCB_GL_INTEGRATION=${QT_XCB_GL_INTEGRATION:-xcb_glx}
exec ./build/bin/vantrel "$@"
