#!/usr/bin/env bash
# Runs a GoogleTest binary with the given arguments and fails unless it ran exactly one test and
# that test passed (gtest exits 0 when its filter matches nothing).
#   expect-one-test.sh BINARY ARGUMENTS...
set -uo pipefail
output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"
if [[ $status != 0 ]]; then
    exit "$status"
fi
if ! grep -qx '\[  PASSED  \] 1 test\.' <<<"$output" || grep -q '^\[  FAILED  \]' <<<"$output"; then
    echo "expected exactly one test to run and pass" >&2
    exit 1
fi
