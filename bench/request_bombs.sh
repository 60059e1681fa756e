#!/usr/bin/env bash
# The printer application's peak memory for attribute bombs without
# credentials (root only), measured rather than tested: each bomb of
# tests/printer_app/ipp_bomb.py once against the built server and, when
# given, once against another build of it (an older one, for before and
# after). Prints one line per bomb and server: the answer and the peak over
# the idle server (VmHWM, reset before each bomb).
#
#   bench/request_bombs.sh [BUILD-DIR [OTHER-APP]]   (default <repo>/build)
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build}
other=${2:-}
[ -x "$build/test-app/vellumix-printer-app" ] || { echo "no $build/test-app/vellumix-printer-app: build first" >&2; exit 2; }
tests=$here/tests/printer_app
set -- "$build/test-app/vellumix-printer-app" "$build/vellumix-testroot" "$build/testroot" "$build/bench-request-bombs"
# shellcheck source=tests/printer_app/app_test_lib.sh
source "$tests/app_test_lib.sh"
peak() { awk '$1 == "VmHWM:" {print $2}' "/proc/$APP_PID/status"; }

measure() {  # measure LABEL
  local kind encoding megabytes idle result
  start_app
  "$APP" printers | grep -qx PDF || add_printer PDF
  for bomb in "values identity 40" "values gzip 40" "values deflate 40" "bytes gzip 100" \
    "headers identity 100"; do
    read -r kind encoding megabytes <<<"$bomb"
    echo 5 >"/proc/$APP_PID/clear_refs"
    idle=$(peak)
    result=$(/usr/bin/python3 "$tests/ipp_bomb.py" "$(uri PDF)" --kind "$kind" --encoding "$encoding" \
      --megabytes "$megabytes")
    printf '%-8s %-6s %-8s %3s MB: %s; peak %d KiB over the idle %d KiB\n' "$1" "$kind" "$encoding" "$megabytes" \
      "$result" $(($(peak) - idle)) "$idle"
  done
  stop_app
}

measure this
if [ -n "$other" ]; then
  APP=$other
  measure other
fi
passed "bombs measured"
