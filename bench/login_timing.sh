#!/usr/bin/env bash
# Whether a login's answer tells which names are accounts, and what a login
# costs the server (root only: it makes test accounts). Measured, not
# tested. For each of IPP (Get-Jobs) and the web pages (/pdfs): the median
# answer time of wrong passwords for an existing account, a name that does
# not exist and a system account ("daemon"), taken in turn, each on a new
# connection, and of the right password; then the server's CPU time per
# request of one client sending its right password on a kept-alive
# connection, with logins remembered (the shipped 10 s) and without (0 s).
#
#   bench/login_timing.sh [BUILD-DIR [APP]]   (default <repo>/build and its
#                                             test-app build; APP: another
#                                             build of the test application,
#                                             for a side-by-side run)
# Environment: LOGIN_TIMING_N (default 30 of each kind), LOGIN_TIMING_CPU_N
# (default 300 requests).
#
# The test build is used for its two switches: VELLUMIX_TEST_LOGIN_WINDOW=0
# turns the login throttle off (it would lock the name after five wrong
# passwords and answer the rest without PAM), VELLUMIX_TEST_LOGIN_MEMORY=0
# turns the remembered logins off.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build}
app=${2:-$build/test-app/vellumix-printer-app}
n=${LOGIN_TIMING_N:-30}
cpu_n=${LOGIN_TIMING_CPU_N:-300}
[ -x "$app" ] || { echo "no $app: build first" >&2; exit 2; }
tests=$here/tests/printer_app
set -- "$app" "$build/vellumix-testroot" "$build/testroot" "$build/bench-login-timing"
# shellcheck source=tests/printer_app/app_test_lib.sh
source "$tests/app_test_lib.sh"

make_account ALICE
export VELLUMIX_TEST_LOGIN_WINDOW=0
probe() { /usr/bin/python3 "$here/bench/login_timing.py" "$PORT" "$@"; }

echo "== answer times (median ms of $n each), $app" >&2
start_app -o web-interface=on
add_printer PDF
probe timing "$ALICE" "$ALICE_PASSWORD" "$n" | awk '
  { t[$1 " " $2] = $3; print "  " $1 " " $2 ": " $3 " ms" }
  END {
    for (w = 1; w <= 2; w++) {
      way = w == 1 ? "ipp" : "web"
      d = t[way " existing-wrong"] - t[way " unknown-name"]; if (d < 0) d = -d
      s = t[way " existing-wrong"] - t[way " system-account"]; if (s < 0) s = -s
      printf "  %s: existing - unknown %.2f ms, existing - system account %.2f ms (goal < 5 ms: %s)\n", way, d, s,
        (d < 5 && s < 5) ? "met" : "not met"
    }
  }'
stop_app

for memory in 10 0; do
  export VELLUMIX_TEST_LOGIN_MEMORY=$memory
  start_app
  "$APP" printers | grep -qx PDF || add_printer PDF
  echo "  CPU per request of one client, logins remembered ${memory} s: $(probe cpu "$ALICE" "$ALICE_PASSWORD" "$cpu_n" "$APP_PID") ms" >&2
  stop_app
done
passed "login timing: measured"
