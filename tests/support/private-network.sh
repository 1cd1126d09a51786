#!/bin/sh
# Runs a test program in a private network namespace whose only interface is loopback, up: Aravis's fake GigE
# Vision camera serves a fixed port on 127.0.0.1, and there it answers for neither another test's camera nor any
# other camera on the computer's loopback. The X display is still reached through its socket file.
# Where no namespace can be made (not root), the program runs as it is; CMake then gives such tests a lock. In a
# namespace VANTREL_PRIVATE_NETWORK is 1: a test may then add network adapters of its own there.
#   private-network.sh PROGRAM [ARGS...]
if unshare -n true 2>/dev/null; then
  # ip runs without the sanitizer runtime that a sanitizer build preloads for the test: its own leaks are not ours.
  VANTREL_PRIVATE_NETWORK=1 exec unshare -n sh -c 'env -u LD_PRELOAD ip link set lo up && exec "$0" "$@"' "$@"
fi
exec "$@"
