#!/usr/bin/env bash
# An endless PostScript job through the application: the backend that it
# runs ends the job at the time limit of the printer's backend
# configuration, the job is canceled with the limit as its message, nothing
# of it is left (no process, temporary directory, spool or output file),
# and the next job, another account's, prints.
source "$(dirname "$0")/app_test_lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)

make_account ALICE
make_account BOB
cp "$SRC/data/sample.ps" "$WORK/docs/sample.ps"
printf '%%!PS\n{ 1 pop } loop\n' >"$WORK/docs/endless.ps"
echo "MaxJobSeconds 2" >>"$CONF"
start_app
add_printer PDF

sed 's/\$status/successful-ok/g' "$HERE/print-job.test" >"$WORK/print-job.test"
submit() {  # submit ACCOUNT PASSWORD JOB-NAME FILE
  ipptool -t -d requesting="$1" -d jobname="$3" -d format=application/postscript \
    -f "$4" "$(uri PDF "$1" "$2")" "$WORK/print-job.test" >>"$ARTIFACTS/ipptool.txt" 2>&1 </dev/null ||
    fail "the job $3 was refused: $(tail -n 5 "$ARTIFACTS/ipptool.txt")"
}
submit "$ALICE" "$ALICE_PASSWORD" endless "$WORK/docs/endless.ps"
submit "$BOB" "$BOB_PASSWORD" next "$WORK/docs/sample.ps"
wait_idle PDF || fail "the jobs did not end: $("$APP" jobs -d PDF)"

"$APP" jobs -d PDF >"$ARTIFACTS/jobs.txt"
state_of() { awk -v n="$1" '$NF == n {print $2}' "$ARTIFACTS/jobs.txt"; }
[ "$(state_of endless)" = canceled ] || fail "the endless job did not end as canceled: $(cat "$ARTIFACTS/jobs.txt")"
[ "$(state_of next)" = completed ] || fail "the next job did not print: $(cat "$ARTIFACTS/jobs.txt")"
# The limit ended a running conversion, and the other account's PDF came.
grep -q "job time limit reached: the job took longer than its time limit of 2 seconds" "$WORK"/log/vellumix-*_log ||
  fail "the backend's log does not show the limit"
wait_for_pdfs "$WORK/out/$BOB" 1 || fail "no PDF for $BOB"

job=$(awk '$NF == "endless" {print $1}' "$ARTIFACTS/jobs.txt")
expect_job_message "$(uri PDF "$ALICE" "$ALICE_PASSWORD")" "$job" \
  "the job took longer than its time limit of 2 seconds" ||
  fail "the job's message is not the limit: $(tail -n 6 "$ARTIFACTS/ipptool.txt")"

# Zombies have ended; reaping an orphan is the business of whoever
# inherits it.
running=$(ps -u "$ALICE" -o pid=,stat=,args= | awk '$2 !~ /^Z/' || true)
[ -z "$running" ] || fail "processes of $ALICE run on: $running"
[ -z "$(find "$WORK/out/$ALICE" -type f 2>/dev/null)" ] || fail "the ended job left files: $(find "$WORK/out/$ALICE")"
[ -z "$(find "$WORK/tmp" -mindepth 1 -maxdepth 1 -name 'vellumix-*')" ] || fail "a temporary directory is left"
[ -z "$(find "$WORK/spool/SPOOL" -mindepth 1 2>/dev/null)" ] || fail "a spool file is left"
passed "time limit: the endless job ended with its reason and the next account's job printed"
