# Runs one case of planted_races with the suppressions of tools/sanitize.sh in force. A planted race passes when
# ThreadSanitizer reports it as a data race whose two accesses are the program's two racing functions; a report
# of anything else, or none, fails. The "handed-over" case passes when the program ends well without any report.
#   cmake -DPROGRAM=<planted_races> -DCASE=<case> -DSUPPRESSIONS=<tools/tsan.supp> -P PlantedRaceTest.cmake
cmake_minimum_required(VERSION 3.25)

# Later options win: whatever the run sets, the suppression file is this one and the first report ends the program.
set(ENV{TSAN_OPTIONS} "$ENV{TSAN_OPTIONS}:halt_on_error=1:suppressions=${SUPPRESSIONS}:print_suppressions=0")
execute_process(COMMAND ${PROGRAM} ${CASE} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

string(FIND "${output}" "WARNING: ThreadSanitizer:" report_at)
if(CASE STREQUAL "handed-over")
  if(NOT report_at EQUAL -1 OR NOT result EQUAL 0)
    message(FATAL_ERROR "a hand-off marked for the sanitizer was reported or failed (${result}):\n${output}")
  endif()
  return()
endif()

if(report_at EQUAL -1)
  message(FATAL_ERROR "no report: the suppressions hide a race between two of the program's functions "
                      "(${CASE}, exit ${result}):\n${output}")
endif()
string(SUBSTRING "${output}" ${report_at} -1 report)
# The first frame of each access: the current one, then the previous one.
string(REGEX MATCHALL "\n  [A-Za-z ]+ of size [0-9]+ at 0x[0-9a-f]+ by [^\n]*:\n +#0 [^\n]*" accesses "${report}")
list(LENGTH accesses count)
if(NOT report MATCHES "^WARNING: ThreadSanitizer: data race" OR count LESS 2)
  message(FATAL_ERROR "expected a data race report for ${CASE}, got:\n${output}")
endif()
list(GET accesses 0 current)
list(GET accesses 1 previous)
set(faults "")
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
if(faults)
  message(FATAL_ERROR "${CASE}:${faults} report:\n${report}")
endif()
