#!/usr/bin/env bash
# Attribute bombs without credentials against a running server: a
# Get-Printer-Attributes request whose attribute section decodes to tens
# of MB (millions of values, or thousands of long ones), plain, gzip and
# deflate, and one whose header lines do. Each reaches the server, is
# refused (413, or 400 for the header lines) and the connection is closed, the server's peak memory over its idle size stays under 64 MiB,
# and an ordinary request is answered afterwards.
source "$(dirname "$0")/app_test_lib.sh"

command -v python3 >/dev/null || fail "missing python3"
start_app
add_printer PDF
PRINTER_URI=$(uri PDF)

kib() { awk -v field="$1:" '$1 == field { print $2 }' "/proc/$APP_PID/status"; }
# ordinary_request: an ordinary Get-Printer-Attributes is answered.
ordinary_request() {
  answer=$(python3 "$SRC/tests/printer_app/ipp_request.py" "$PRINTER_URI" Get-Printer-Attributes \
    --attr operation:keyword:requested-attributes=printer-state --show printer-state 2>&1) || true
  [[ $answer == status=successful-ok* ]]
}
ordinary_request || fail "no answer to an ordinary request: $answer"

# kind encoding megabytes-decoded answer: 40 MB of values cost the old
# server some 150 MiB; long values and header lines cost what they are, so
# 100 MB of them. Header lines are refused by PAPPL's own answer to a
# failed header read.
cases=(
  "values identity 40 413"
  "values gzip 40 413"
  "bytes deflate 100 413"
  "headers identity 100 400"
)
for entry in "${cases[@]}"; do
  read -r kind encoding megabytes answer <<<"$entry"
  # The kernel's high-water mark, reset to what the server holds now.
  echo 5 >"/proc/$APP_PID/clear_refs"
  idle=$(kib VmHWM)
  result=$(python3 "$SRC/tests/printer_app/ipp_bomb.py" "$PRINTER_URI" --kind "$kind" --encoding "$encoding" \
    --megabytes "$megabytes") ||
    fail "$kind $encoding: the bomb did not run: $result"
  peak=$(kib VmHWM)
  note "$kind $encoding: $result; peak $peak KiB, $((peak - idle)) KiB over the idle $idle KiB"
  [[ $result =~ sent=([0-9]+)\ body=([0-9]+)\ http=([0-9]+)\ closed=(yes|no) ]] || fail "$kind $encoding: no result"
  sent=${BASH_REMATCH[1]} body=${BASH_REMATCH[2]} code=${BASH_REMATCH[3]} closed=${BASH_REMATCH[4]}
  # It reached the server: the whole encoded request went in (some tens of
  # KB that decode to tens of MB), or more than 1 MB of the plain one, with
  # the connection open.
  if [ "$encoding" = identity ]; then
    [ "$sent" -gt 1000000 ] || flag_failure "$kind $encoding: only $sent bytes of the bomb went in"
  else
    [ "$sent" -eq "$body" ] || flag_failure "$kind $encoding: only $sent of $body bytes of the bomb went in"
  fi
  [ "$code" -eq "$answer" ] || flag_failure "$kind $encoding: answered HTTP $code, not $answer"
  [ "$closed" = yes ] || flag_failure "$kind $encoding: the connection stayed open after the answer"
  [ $((peak - idle)) -lt 65536 ] ||
    flag_failure "$kind $encoding: the server's peak grew by $((peak - idle)) KiB over its idle $idle KiB"
  kill -0 "$APP_PID" 2>/dev/null || fail "the server is gone after the $kind $encoding bomb"
  ordinary_request || flag_failure "$kind $encoding: no answer to an ordinary request afterwards: $answer"
done
grep -q 'Refused a request from .* with more than' "$WORK/app.log" || flag_failure "no refusal in the log"
passed "attribute and header bombs: refused, connection closed, peak under 64 MiB over idle"
