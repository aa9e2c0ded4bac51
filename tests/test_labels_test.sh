#!/usr/bin/env bash
# Every test of a build folder carries one of the labels that `ctest -L`
# and the quick test preset choose by: a test without one would be left out
# of every run chosen by label.
# Usage: test_labels_test.sh CTEST BUILD_DIR
set -euo pipefail
ctest=$1
build=$2
labels='^(unit|window|shell|fault|fuzz-replay|wine)$'
unlabelled=$("$ctest" --test-dir "$build" -N -LE "$labels" | sed -n 's/^ *Test *#[0-9]*: //p')
if [ -n "$unlabelled" ]; then
  echo "tests without a label of $labels:" >&2
  echo "$unlabelled" >&2
  exit 1
fi
total=$("$ctest" --test-dir "$build" -N | sed -n 's/^Total Tests: //p')
[ "${total:-0}" -gt 0 ] || { echo "no tests found in $build" >&2; exit 1; }
echo "all $total tests labelled"
