#!/usr/bin/env bash
# fails_on_purpose.sh SCRIPT [ARGS...]: runs a test script whose last check
# fails on purpose (VELLUMIX_TEST_FAIL_ON_PURPOSE) and passes only when the
# script exits with a failure after reporting that check, and no other:
# its clean-up, whatever it runs, kept the failure. A skip of the script
# is a skip here too.
set -uo pipefail
script=$1
shift
err=$(mktemp /tmp/vxpurpose.XXXXXX)
trap 'rm -f "$err"' EXIT
VELLUMIX_TEST_FAIL_ON_PURPOSE=1 bash "$script" "$@" 2>"$err"
status=$?
cat "$err" >&2
[ "$status" -ne 77 ] || exit 77
if ! grep -q '^FAIL: the last check fails on purpose' "$err"; then
  printf 'FAIL: %s did not reach its last check (status %s)\n' "$script" "$status" >&2
  exit 1
fi
if grep -v '^FAIL: the last check fails on purpose' "$err" | grep -q '^FAIL: '; then
  printf 'FAIL: %s failed another check besides the one that fails on purpose\n' "$script" >&2
  exit 1
fi
if [ "$status" -eq 0 ]; then
  printf 'FAIL: %s exited 0 after a check failed on purpose\n' "$script" >&2
  exit 1
fi
printf '%s: the check that failed on purpose failed the script (status %s)\n' "$(basename "$script")" "$status"
