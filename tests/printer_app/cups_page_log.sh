#!/usr/bin/env bash
# Page accounting through the README's per-job-credentials queue, on a
# scheduler with Debian's stock cupsd.conf and page_log turned on as the
# README says. Without a hold, CUPS runs a socket job's filters before it
# learns that the job needs credentials and again once they came, so
# page_log counts its pages twice. With job-hold-until-default=indefinite
# the job waits before any filter runs, its owner's Authenticate-Job
# releases it with her credentials, and page_log counts it once.
source "$(dirname "$0")/app_test_lib.sh"
source "$(dirname "$0")/private_cupsd_lib.sh"

STOCK_CONF=/usr/share/cups/cupsd.conf.default
[ -r "$STOCK_CONF" ] || fail "missing $STOCK_CONF (package cups-daemon)"
grep -qx 'PageLogFormat' "$STOCK_CONF" || fail "Debian's stock cupsd.conf no longer turns page_log off: the README says it does"
sed 's/^PageLogFormat$/PageLogFormat %p %u %j %T %P %C %{job-billing} %{job-originating-host-name} %{job-name} %{media} %{sides}/' \
  "$STOCK_CONF" >"$WORK/cupsd.conf"

make_account ALICE
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile="$WORK/docs/six.pdf" \
  -c '1 1 6 { /Helvetica findfont 40 scalefont setfont 100 400 moveto 10 string cvs show showpage } for' ||
  fail "Ghostscript made no six-page PDF"
start_app
add_printer PDF
start_private_cupsd --conf "$WORK/cupsd.conf"
chmod o+x "$WORK" "$CUPSD_BASE" 2>/dev/null || true
PAGE_LOG=$CUPSD_BASE/log/page_log

queue() {  # queue NAME [OPTION...]: the README's recipe, and more options
  local name=$1
  shift
  lpadmin -p "$name" -E -v "ipp://localhost:$PORT/ipp/print/PDF" -m everywhere \
    -o auth-info-required=username,password -o printer-op-policy=authenticated "$@" \
    >"$ARTIFACTS/lpadmin-$name.txt" 2>&1 || fail "lpadmin $name failed: $(cat "$ARTIFACTS/lpadmin-$name.txt")"
}
submit() {  # submit QUEUE: alice's six pages through the socket; the job's number
  local out
  out=$(runuser -u "$ALICE" -- env CUPS_SERVER="$CUPS_SERVER" lp -d "$1" -t six "$WORK/docs/six.pdf" 2>&1) ||
    fail "lp to $1 failed: $out"
  sed -n "s/^request id is $1-\([0-9]*\) .*/\1/p" <<<"$out"
}
counted() {  # counted QUEUE JOB: the pages page_log has for the job (its last line)
  awk -v q="$1" -v j="$2" '$1 == q && $3 == j && $6 == "total" { n = $7 } END { print n + 0 }' "$PAGE_LOG" 2>/dev/null
}
wait_counted() {  # wait_counted QUEUE JOB PAGES (bounded)
  local round
  for round in $(seq 1 300); do [ "$(counted "$1" "$2")" -ge "$3" ] && return 0; sleep 0.1; done
  return 1
}
job_state() { ipptool -c "ipp://$(printf '%s' "$CUPS_SERVER" | sed 's|/|%2F|g')/jobs/$1" "$WORK/state.test" 2>/dev/null | tail -n 1; }
printf '{\n OPERATION Get-Job-Attributes\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n ATTR uri job-uri $uri\n ATTR keyword requested-attributes job-state,job-state-reasons\n STATUS successful-ok\n DISPLAY job-state\n DISPLAY job-state-reasons\n}\n' >"$WORK/state.test"

note "the recipe as it is: the filters run before the credentials are asked for"
queue Counted
job=$(submit Counted)
[ -n "$job" ] || fail "no job number"
wait_held "$job" || fail "the job was not held for credentials: $(job_state "$job")"
wait_counted Counted "$job" 6 || fail "page_log has no pages of the job before its credentials: $(cat "$PAGE_LOG" 2>&1)"
authenticate_job "$ALICE" "$job" "$ALICE" "$ALICE" "$ALICE_PASSWORD" >"$ARTIFACTS/auth-counted.txt" 2>&1 ||
  fail "Authenticate-Job failed: $(tail -n 5 "$ARTIFACTS/auth-counted.txt")"
wait_for_pdfs "$WORK/out/$ALICE" 1 || fail "no PDF after Authenticate-Job"
wait_counted Counted "$job" 12 || fail "page_log did not count the job again: $(cat "$PAGE_LOG")"
note "  page_log: $(counted Counted "$job") pages for a six-page job"
rm -f "$WORK/out/$ALICE"/*.pdf

note "held until its owner authenticates: no filter runs before, page_log counts it once"
queue Held -o job-hold-until-default=indefinite
job=$(submit Held)
[ -n "$job" ] || fail "no job number"
for round in $(seq 1 100); do job_state "$job" | grep -q '^pending-held' && break; sleep 0.1; done
job_state "$job" | grep -q '^pending-held' || fail "the job is not held: $(job_state "$job")"
grep -q "\[Job $job\] Started filter" "$CUPSD_BASE/log/error_log" && fail "a filter of the held job ran before its credentials"
authenticate_job "$ALICE" "$job" "$ALICE" "$ALICE" "$ALICE_PASSWORD" >"$ARTIFACTS/auth-held.txt" 2>&1 ||
  fail "Authenticate-Job of the held job failed: $(tail -n 5 "$ARTIFACTS/auth-held.txt")"
wait_for_pdfs "$WORK/out/$ALICE" 1 || fail "no PDF after Authenticate-Job of the held job: $(job_state "$job")"
pdf=$(find "$WORK/out/$ALICE" -maxdepth 1 -name '*.pdf')
[ "$(stat -c %U "$pdf")" = "$ALICE" ] || fail "$pdf is not $ALICE's"
for round in $(seq 1 300); do job_state "$job" | grep -q '^completed' && break; sleep 0.1; done
job_state "$job" | grep -q '^completed' || fail "the held job did not complete: $(job_state "$job")"
[ "$(counted Held "$job")" -eq 6 ] || fail "page_log counts $(counted Held "$job") pages for the held six-page job: $(cat "$PAGE_LOG")"
passed "cups page log: the held queue counts a job's pages once"
