#!/usr/bin/env bash
# Builds the tests with AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/) and with ThreadSanitizer
# (build-tsan/) and runs them through CTest, under Xvfb when there is no display. Not part of CI: too slow there.
#
#   tools/sanitize.sh [asan|tsan]... [-j N] [CTEST ARGS...]
#
# Without a kind both run. -j N sets the build's and CTest's parallelism (default 4); every other argument goes to
# CTest unchanged, for example -R vyncore or -E application_start. The suppression files beside this script name
# third-party libraries only; a report in the program's own code is a fault to mend, never to suppress. The TSan
# build's planted races (tests/tools) check that the suppressions still let such a report through.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tools="$root/tools"

kinds=()
jobs=4
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    asan | tsan) kinds+=("$1") ;;
    -j) jobs="$2"; shift ;;
    -j*) jobs="${1#-j}" ;;
    *) ctest_args+=("$1") ;;
  esac
  shift
done
[ ${#kinds[@]} -eq 0 ] && kinds=(asan tsan)

build() {
  local dir="$1" flags="$2" environment="${3:-}"
  # Configured every time (cheap when nothing changed), so that a folder made before a setting here changed gets it.
  # Sanitized programs run several times slower, the slow unwinding of every allocation under ASan most of all: the
  # tests' time limits are multiplied, the normal build's stay as they are.
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
    -DVANTREL_TEST_TIMEOUT_FACTOR=5 -DVANTREL_TEST_ENVIRONMENT="$environment" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_tests() {
  local dir="$1"
  local tests=(ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" "${ctest_args[@]}")
  local status=0
  rm -rf "$dir/tests/results"
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX +render -noreset" "${tests[@]}" || status=$?
  else
    "${tests[@]}" || status=$?
  fi
  "$tools/skipped-tests.sh" "$dir"
  return $status
}

failed=()
# Mesa's driver, which the tests' OpenGL windows load and unload again with each display.
dri=$(pkg-config --variable=dridriverdir dri 2>/dev/null) || true
[ -n "$dri" ] || dri="/usr/lib/$(gcc -print-multiarch)/dri"

for kind in "${kinds[@]}"; do
  echo "=== $kind ==="
  case "$kind" in
    asan)
      # Allocations are unwound the slow way: the libraries that leak (libdbus, Mesa) have no frame pointers, and
      # without their frames the suppressions cannot name them.
      # That unwinding deadlocks in libgcc's unwinder once llvmpipe's compiler has registered the unwind tables of
      # its generated code (the unwinder allocates while it holds its lock), so the tests draw with Mesa's softpipe
      # without LLVM. Mesa's driver is preloaded so that it stays loaded until the leak check: unloaded at the
      # display's close, it took the pointers to its own allocations with it, and they showed as leaks that no
      # frame could name.
      # GCC leaves float-cast-overflow out of "undefined": a double beyond an int's range cast to it is undefined all
      # the same, and numbers read from the user's files reach such casts.
      build "$root/build-asan" "-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer" \
        "GALLIUM_DRIVER=softpipe;DRAW_USE_LLVM=0;LD_PRELOAD=$(gcc -print-file-name=libasan.so):$dri/swrast_dri.so"
      # A report ends the test program with an error, so CTest shows it as failed with the report as its output.
      export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=0:check_initialization_order=1:strict_init_order=1:fast_unwind_on_malloc=0"
      export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$tools/ubsan.supp"
      export LSAN_OPTIONS="suppressions=$tools/lsan.supp:print_suppressions=0"
      run_tests "$root/build-asan" || failed+=(asan)
      unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
      ;;
    tsan)
      # glib's slice allocator hands memory freed on one thread to another without malloc or free, which is how
      # ThreadSanitizer learns that a block changed hands: with G_SLICE=always-malloc it is told. Mesa's driver is
      # preloaded so that it stays loaded: the suppressions pass over its calls, and the sanitizer ends a program
      # in which a library they name is unloaded. (Not the runtime itself, as under ASan: preloaded, it crashes
      # the shells some tests start.)
      build "$root/build-tsan" "-fsanitize=thread -fno-omit-frame-pointer" \
        "G_SLICE=always-malloc;LD_PRELOAD=$dri/swrast_dri.so"
      # Races, the order of locks and misused mutexes are all reported. A library function that ends in a tail call
      # to a lock or unlock shows its caller as the one that locks: the program calls such Aravis setters another
      # way, and the suppressions name the X libraries that do it (tools/tsan.supp).
      export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$tools/tsan.supp:print_suppressions=0"
      run_tests "$root/build-tsan" || failed+=(tsan)
      unset TSAN_OPTIONS
      ;;
  esac
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "sanitize: failures under ${failed[*]}" >&2
  exit 1
fi
echo "sanitize: clean under ${kinds[*]}"
