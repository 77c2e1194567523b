#!/usr/bin/env bash
# Runs a GoogleTest binary with the given arguments and fails unless it ran exactly COUNT tests
# and they all passed (gtest exits 0 when its filter matches nothing).
#   expect-tests.sh COUNT BINARY ARGUMENTS...
set -uo pipefail
count=$1
shift
output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"
if [[ $status != 0 ]]; then
    exit "$status"
fi
if [[ $count == 1 ]]; then passed="1 test"; else passed="$count tests"; fi
if ! grep -qxF "[  PASSED  ] $passed." <<<"$output" || grep -q '^\[  FAILED  \]' <<<"$output"; then
    echo "expected exactly $count tests to run and pass" >&2
    exit 1
fi
