#!/bin/sh
# run_fuzzer.sh BINARY CORPUS WORK [libFuzzer options...]
#
# Runs one fuzz target over its kept corpus (every file in CORPUS runs
# first, so each input that once failed is tried again), then fuzzes with
# the given options. New inputs go to WORK/corpus, which starts empty, so a
# run depends only on its options; a failing input lands in WORK/crashes.
set -eu
bin=$1 corpus=$2 work=$3
shift 3
rm -rf "$work/corpus"
mkdir -p "$work/corpus" "$work/crashes"
status=0
"$bin" -artifact_prefix="$work/crashes/" -timeout=60 -print_final_stats=1 "$@" "$work/corpus" "$corpus" || status=$?
if [ "$status" -ne 0 ]; then
  echo "$(basename "$bin") failed; the failing input is in $work/crashes/." >&2
  echo "Keep it as a regression case: copy it into $corpus/ under a name that says what it shows." >&2
fi
exit "$status"
