# Runs one case of planted_races with the suppressions of tools/sanitize.sh in force, and checks that
# ThreadSanitizer reported the fault the case plants and nothing else; the "handed-over" case passes when the
# program ends well without any report.
# - A race of ours reached from a library: a data race whose two accesses are, at their first frame, the program's
#   two racing writes (racingWriteOnLibraryThread, racingWriteOnMainThread).
# - A library's access to memory of ours: a data race between racingWriteOfOurs (its first frame) and the mark of the
#   library's access (its first frame in threadmarks, made inside racingLibraryAccess).
# - A misused mutex: the report of its kind, whose stack holds the slot that misused it.
#   cmake -DPROGRAM=<planted_races> -DCASE=<case> -DSUPPRESSIONS=<tools/tsan.supp> -P PlantedRaceTest.cmake
cmake_minimum_required(VERSION 3.25)

# Later options win: whatever the run sets, the suppression file is this one and the first report ends the program.
# The options that choose what is reported stay those of the run, so that a run that switches a kind of report off
# fails its planted cases.
set(ENV{TSAN_OPTIONS} "$ENV{TSAN_OPTIONS}:halt_on_error=1:suppressions=${SUPPRESSIONS}:print_suppressions=0")
# The sanitizer now and then drops a race whose earlier access it can no longer put a stack to (about 1 run in
# 60 of the glib case): a planted fault gets three runs, where a suppression or an option would hide it in all.
# The hand-off case runs once, since any report fails it.
foreach(run 1 2 3)
  execute_process(COMMAND ${PROGRAM} ${CASE} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output
                  TIMEOUT 120)
  string(FIND "${output}" "WARNING: ThreadSanitizer:" report_at)
  if(NOT report_at EQUAL -1 OR CASE STREQUAL "handed-over")
    break()
  endif()
endforeach()
if(CASE STREQUAL "handed-over")
  if(NOT report_at EQUAL -1 OR NOT result EQUAL 0)
    message(FATAL_ERROR "a hand-off marked for the sanitizer was reported or failed (${result}):\n${output}")
  endif()
  return()
endif()

if(report_at EQUAL -1)
  message(FATAL_ERROR "no report: the suppressions or options hide a fault of the program's "
                      "(${CASE}, exit ${result}):\n${output}")
endif()
string(SUBSTRING "${output}" ${report_at} -1 report)

set(misuses unlock-not-held unlock-by-other-thread lock-held-by-other-thread destroy-locked)
if(CASE IN_LIST misuses)
  set(kind_unlock-not-held "unlock of an unlocked mutex \\(or by a wrong thread\\)")
  set(slot_unlock-not-held unlockNotHeld)
  set(kind_unlock-by-other-thread "unlock of an unlocked mutex \\(or by a wrong thread\\)")
  set(slot_unlock-by-other-thread unlockByOtherThread)
  set(kind_lock-held-by-other-thread "double lock of a mutex")
  set(slot_lock-held-by-other-thread lockHeldByOtherThread)
  set(kind_destroy-locked "destroy of a locked mutex")
  set(slot_destroy-locked destroyLocked)
  # The stack of the misuse: the frames up to the first empty line.
  string(REGEX MATCH "^WARNING: ThreadSanitizer: [^\n]*\n(    #[^\n]*\n)+" stack "${report}")
  if(NOT stack MATCHES "^WARNING: ThreadSanitizer: ${kind_${CASE}}" OR NOT stack MATCHES "#[0-9]+ ${slot_${CASE}}")
    message(FATAL_ERROR "expected a report of ${kind_${CASE}} in ${slot_${CASE}} for ${CASE}, got:\n${output}")
  endif()
  return()
endif()

# Each access with its frames, the current one, then the previous one.
string(REGEX MATCHALL "\n  [A-Za-z ]+ of size [0-9]+ at 0x[0-9a-f]+ by [^\n]*:\n(    #[^\n]*\n)+" accesses "${report}")
list(LENGTH accesses count)
if(NOT report MATCHES "^WARNING: ThreadSanitizer: data race" OR count LESS 2)
  message(FATAL_ERROR "expected a data race report for ${CASE}, got:\n${output}")
endif()
list(GET accesses 0 current)
list(GET accesses 1 previous)
set(faults "")
if(CASE MATCHES "^(qt-copy|gl-copy|qt-free)$")
  set(ours "")
  set(library "")
  foreach(access IN ITEMS current previous)
    if(${access} MATCHES ":\n +#0 [^\n]*racingWriteOfOurs")
      set(ours ${access})
    elseif(${access} MATCHES ":\n +#0 [^\n]*threadmarks::" AND ${access} MATCHES "#[0-9]+ [^\n]*racingLibraryAccess")
      set(library ${access})
    endif()
  endforeach()
  if(NOT ours OR NOT library)
    string(APPEND faults " the accesses are not the planted write and the mark of the library's access;")
  endif()
else()
  foreach(access IN ITEMS current previous)
    if(NOT ${access} MATCHES "#0 [^\n]*racingWriteOn(Library|Main)Thread")
      string(APPEND faults " the ${access} access is not one of the planted writes;")
    endif()
  endforeach()
  string(FIND "${current}" "racingWriteOnMainThread" current_main)
  string(FIND "${previous}" "racingWriteOnMainThread" previous_main)
  if((current_main EQUAL -1 AND previous_main EQUAL -1) OR (current_main GREATER -1 AND previous_main GREATER -1))
    string(APPEND faults " both accesses are the same planted write;")
  endif()
endif()
if(faults)
  message(FATAL_ERROR "${CASE}:${faults} report:\n${report}")
endif()
