#!/usr/bin/env bash
# How a job reaches the backend and what its end makes of the job, with a
# stand-in backend that records its arguments and environment: the
# authenticated user, the printer's own options and the page options as
# key=value, DEVICE_URI and PRINTER without PPD; exit 0 completes the job,
# "ERROR:" and status 5 cancel it with that message, status 1 aborts it.
source "$(dirname "$0")/app_test_lib.sh"

make_account ALICE
make_documents
stand_in=$WORK/stand-in-backend
cat >"$stand_in" <<'SH'
#!/bin/sh
{ for a in "$@"; do printf 'arg:%s\n' "$a"; done; env | sed 's/^/env:/'; echo "groups:$(id -G)"; } >"$(dirname "$0")/job-$1.txt"
case "$3" in
  *cancel-me*) echo "ERROR: disk full while writing the PDF" >&2; exit 5 ;;
  *fail-me*) echo "ERROR: the converter died" >&2; exit 1 ;;
esac
exit 0
SH
chmod 0700 "$stand_in"
export VELLUMIX_APP_BACKEND=$stand_in
start_app
add_printer PDF vellumix:/office
server_ids() { grep -E '^(Uid|Gid|Groups):' "/proc/$APP_PID/status"; }
server_before=$(server_ids)

cat >"$WORK/options.test" <<'TEST'
{
  NAME "Print-Job with the printer's options"
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name "root"
  ATTR name job-name "$jobname"
  ATTR mimeMediaType document-format application/pdf
  GROUP job-attributes-tag
  ATTR keyword vellumix-label after-title
  ATTR keyword vellumix-pdf-version pdf-1.7
  ATTR integer vellumix-truncate 32
  ATTR rangeOfInteger page-ranges 2-3
  FILE $filename
  STATUS successful-ok
}
TEST
printer_uri=$(uri PDF "$ALICE" "$ALICE_PASSWORD")
for name in with-options cancel-me fail-me; do
  ipptool -t -d jobname="$name" -f "$WORK/docs/sample.pdf" "$printer_uri" "$WORK/options.test" \
    >>"$ARTIFACTS/ipptool.txt" 2>&1 || fail "job $name was refused: $(tail -n 5 "$ARTIFACTS/ipptool.txt")"
  wait_idle PDF || fail "job $name did not end"
done
"$APP" jobs -d PDF >"$ARTIFACTS/jobs.txt"
state_of() { awk -v n="$1" '$NF == n {print $2}' "$ARTIFACTS/jobs.txt"; }
[ "$(state_of with-options)" = completed ] || fail "status 0 did not complete the job: $(cat "$ARTIFACTS/jobs.txt")"
[ "$(state_of cancel-me)" = canceled ] || fail "status 5 did not cancel the job: $(cat "$ARTIFACTS/jobs.txt")"
[ "$(state_of fail-me)" = aborted ] || fail "status 1 did not abort the job: $(cat "$ARTIFACTS/jobs.txt")"
job=$(awk '$NF == "cancel-me" {print $1}' "$ARTIFACTS/jobs.txt")
expect_job_message "$printer_uri" "$job" "disk full while writing the PDF" ||
  fail "the backend's ERROR line is not the job's message: $(tail -n 6 "$ARTIFACTS/ipptool.txt")"

first=$(grep -l "arg:with-options" "$WORK"/job-*.txt 2>/dev/null || true)
[ -n "$first" ] || fail "the stand-in backend never ran for the job"
cp "$first" "$ARTIFACTS/backend-run.txt"
expect() { grep -qxF -- "$1" "$first" || fail "the backend did not get '$1' (see $ARTIFACTS/backend-run.txt)"; }
expect "arg:$ALICE"
expect "arg:with-options"
# As CUPS runs a backend: root in the group lp alone. The server that
# started it keeps its own identity.
if [ "$(id -u)" = 0 ] && lp=$(getent group lp | cut -d: -f3) && [ -n "$lp" ]; then
  expect "groups:$lp"
fi
[ "$(server_ids)" = "$server_before" ] || fail "the server's identity changed with its jobs: $(server_ids), was $server_before"
expect "arg:1"
expect "env:DEVICE_URI=vellumix:/office"
expect "env:PRINTER=PDF"
expect "env:CONTENT_TYPE=application/pdf"
grep -q '^env:PPD=' "$first" && fail "the backend got a PPD"
# The channel for the report of the published PDF, which the application
# sets itself, and the test's own root, which the application's test build
# passes on; nothing else of its own environment (VELLUMIX_APP_BACKEND,
# VELLUMIX_APP_DIR).
expect "env:VELLUMIX_PUBLISHED_FD=5"
expect "env:VELLUMIX_TEST_ROOT=$TEST_ROOT"
grep '^env:VELLUMIX_' "$first" | grep -vxF "env:VELLUMIX_TEST_ROOT=$TEST_ROOT" | grep -qvxF 'env:VELLUMIX_PUBLISHED_FD=5' &&
  fail "the backend got the application's environment"
options=$(sed -n 's/^arg:\(.*=.*\)/\1/p' "$first" | grep -v '^/' | head -n 1)
for want in Label=2 PDFVer=1.7 Truncate=32 page-ranges=2-3; do
  case " $options " in *" $want "*) ;; *) fail "option $want missing from '$options'" ;; esac
done
grep -q "^arg:$VELLUMIX_APP_DIR/spool/" "$first" || fail "the document is not the application's spool file"
passed "backend verdict: arguments, environment and job states as the scheduler gives them"
