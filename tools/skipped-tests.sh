#!/usr/bin/env bash
# Lists the test cases that skipped themselves, with their reasons, from the GoogleTest XML reports that each
# test program writes to BUILD/tests/results (CTest counts a program, not its cases, so a skipped case would
# otherwise pass unseen). Prints nothing when no case was skipped.
#
#   tools/skipped-tests.sh [BUILD]     (default: build)
set -euo pipefail
build=${1:-build}
results="$build/tests/results"
[ -d "$results" ] || exit 0
shopt -s nullglob
reports=("$results"/*.xml)
[ ${#reports[@]} -eq 0 ] && exit 0
awk '
  function attr(line, key,    m) {
    if (match(line, " " key "=\"[^\"]*\"")) {
      m = substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
      gsub(/&#x0A;/, " ", m); gsub(/&quot;/, "\"", m); gsub(/&apos;/, "'\''", m)
      gsub(/&lt;/, "<", m); gsub(/&gt;/, ">", m); gsub(/&amp;/, "\\&", m)
      return m
    }
    return ""
  }
  FNR == 1 { program = FILENAME; sub(/.*\//, "", program); sub(/\.xml$/, "", program) }
  /<testcase / { current = (attr($0, "result") == "skipped") ? attr($0, "classname") "." attr($0, "name") : "" }
  /<skipped / && current != "" {
    reason = attr($0, "message"); sub(/^[^ ]*:[0-9]+ *(Skipped)? */, "", reason)
    lines[++n] = sprintf("  %s: %s%s", program, current, reason == "" ? "" : " (" reason ")")
    current = ""
  }
  END {
    if (n == 0) exit
    printf "\nSkipped test cases: %d\n", n
    for (i = 1; i <= n; ++i) print lines[i]
  }
' "${reports[@]}"
