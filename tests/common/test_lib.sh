# shellcheck shell=bash
# What every test script shares (sourced first): a failed check fails the
# test whatever its clean-up runs afterwards, and only a script that reached
# its end passes.
#
#   fail MESSAGE          the check failed: the test fails and ends here
#   flag_failure MESSAGE  the test fails but goes on (for clean-up steps)
#   skip REASON           exit 77, which ctest counts as a skip
#   note MESSAGE          progress
#   at_exit COMMAND...    a clean-up step; at exit the last one added runs first
#   passed MESSAGE        the script's last line: an exit 0 without it fails
#
# The exit handler reads the exit status before anything else runs, so no
# clean-up step can put its own status in place of a failed check's; and
# every failure also leaves a line in a mark file, which carries it out of
# subshells and background jobs whose status the script never reads.
# Scripts add clean-up steps with at_exit and never set an EXIT trap of
# their own. With VELLUMIX_TEST_FAIL_ON_PURPOSE set, the script's last
# check fails on purpose, which shows that its failure survives clean-up.

TEST_FAILED_MARK=$(mktemp /tmp/vxfail.XXXXXX)
TEST_PASSED=
TEST_EXITING=
TEST_EXIT_STEPS=()

flag_failure() {
  printf 'FAIL: %s\n' "$*" >&2
  printf '%s\n' "$*" >>"$TEST_FAILED_MARK"
}
# Inside a clean-up step a failure is only flagged, so that the steps
# after it still run.
fail() {
  flag_failure "$*"
  [ -z "$TEST_EXITING" ] || return 1
  exit 1
}
note() { printf '%s\n' "$*"; }
skip() { printf 'SKIP: %s\n' "$*"; exit 77; }

at_exit() {
  local step
  printf -v step '%q ' "$@"
  TEST_EXIT_STEPS=("$step" "${TEST_EXIT_STEPS[@]}")
}

passed() {
  [ -z "${VELLUMIX_TEST_FAIL_ON_PURPOSE:-}" ] ||
    fail "the last check fails on purpose (VELLUMIX_TEST_FAIL_ON_PURPOSE is set)"
  TEST_PASSED=1
  note "$*"
}

# finish_test STATUS: the exit handler, given the status the script is
# leaving with.
finish_test() {
  local status=$1 step
  set +e
  TEST_EXITING=1
  for step in "${TEST_EXIT_STEPS[@]}"; do eval "$step"; done
  if [ -s "$TEST_FAILED_MARK" ]; then
    { [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; } || status=1
  elif [ "$status" -eq 0 ] && [ -z "$TEST_PASSED" ]; then
    printf 'FAIL: %s\n' "the script ended before its last check (a test script ends with passed)" >&2
    status=1
  fi
  rm -f "$TEST_FAILED_MARK"
  exit "$status"
}
trap 'finish_test $?' EXIT
