#!/usr/bin/env bash
# A CUPS queue to the application with per-job credentials
# (auth-info-required=username,password), the recipe for a shared machine:
# the real ipp backend of a private scheduler sends each job with its own
# owner's name and password, so each account's PDF lands in its own
# directory and both lpstat and the application name the right owner; a
# wrong password delivers nothing.
source "$(dirname "$0")/app_test_lib.sh"

source "$(dirname "$0")/private_cupsd_lib.sh"
make_account ALICE
make_account BOB
make_documents
start_app
add_printer PDF

start_private_cupsd
socket=$CUPS_SERVER
base=$CUPSD_BASE
# The accounts' clients reach the scheduler's socket.
chmod o+x "$WORK" "$base" 2>/dev/null || true

note "a queue with per-job credentials"
lpadmin -p Shared -E -v "ipp://localhost:$PORT/ipp/print/PDF" -m everywhere -o auth-info-required=username,password \
  >"$ARTIFACTS/lpadmin.txt" 2>&1 || fail "lpadmin failed: $(cat "$ARTIFACTS/lpadmin.txt")"
grep -q 'username,password' <<<"$(lpstat -l -p Shared 2>/dev/null; lpoptions -p Shared 2>/dev/null)" ||
  note "  (lpoptions does not show auth-info-required; the scheduler holds jobs for it all the same)"

# as ACCOUNT COMMAND...: a client of the scheduler run as that account.
as() { local who=$1; shift; runuser -u "$who" -- env CUPS_SERVER="$socket" "$@"; }
submit() {  # submit ACCOUNT TITLE: the job's number
  local out
  out=$(as "$1" lp -d Shared -t "$2" "$WORK/docs/sample.pdf" 2>&1) || fail "lp as $1 failed: $out"
  sed -n 's/^request id is Shared-\([0-9]*\) .*/\1/p' <<<"$out"
}
authenticate() {  # authenticate ACCOUNT JOB USER PASSWORD: Authenticate-Job as the job's owner
  authenticate_job "$1" "$2" "$1" "$3" "$4" >>"$ARTIFACTS/authenticate.txt" 2>&1
}

note "each account's job waits for its owner's password, then lands in its own directory"
alice_job=$(submit "$ALICE" alice-report)
bob_job=$(submit "$BOB" bob-report)
[ -n "$alice_job" ] && [ -n "$bob_job" ] || fail "no job numbers"
wait_held "$alice_job" || fail "$ALICE's job was not held for credentials: $(lpstat -o 2>&1)"
wait_held "$bob_job" || fail "$BOB's job was not held for credentials"
[ "$(find "$WORK/out" -name '*.pdf' | wc -l)" -eq 0 ] || fail "a PDF appeared before any password was given"
authenticate "$ALICE" "$alice_job" "$ALICE" "$ALICE_PASSWORD" || fail "Authenticate-Job of $ALICE failed: $(tail -n 5 "$ARTIFACTS/authenticate.txt")"
authenticate "$BOB" "$bob_job" "$BOB" "$BOB_PASSWORD" || fail "Authenticate-Job of $BOB failed"
wait_for_pdfs "$WORK/out/$ALICE" 1 || fail "no PDF in $ALICE's directory: $(lpstat -W completed -o 2>&1 | tail -n 2)"
wait_for_pdfs "$WORK/out/$BOB" 1 || fail "no PDF in $BOB's directory"
for who in "$ALICE" "$BOB"; do
  pdf=$(find "$WORK/out/$who" -maxdepth 1 -name '*.pdf')
  [ "$(stat -c %U "$pdf")" = "$who" ] || fail "$pdf is not $who's"
done
find "$WORK/out/$ALICE" -name '*bob*' | grep -q . && fail "$BOB's job landed with $ALICE"
find "$WORK/out/$BOB" -name '*alice*' | grep -q . && fail "$ALICE's job landed with $BOB"

note "lpstat and the application name the same owners"
wait_idle PDF || fail "the application's jobs did not finish"
for round in $(seq 1 600); do [ -z "$(lpstat -o Shared 2>/dev/null)" ] && break; sleep 0.1; done
lpstat -W completed -o Shared >"$ARTIFACTS/lpstat.txt" 2>&1
grep -q "^Shared-$alice_job *$ALICE " "$ARTIFACTS/lpstat.txt" || fail "lpstat names another owner: $(cat "$ARTIFACTS/lpstat.txt")"
grep -q "^Shared-$bob_job *$BOB " "$ARTIFACTS/lpstat.txt" || fail "lpstat names another owner for $BOB's job"
"$APP" jobs -d PDF >"$ARTIFACTS/app-jobs.txt"
grep -q " completed *$ALICE " "$ARTIFACTS/app-jobs.txt" || fail "the application has no job of $ALICE: $(cat "$ARTIFACTS/app-jobs.txt")"
grep -q " completed *$BOB " "$ARTIFACTS/app-jobs.txt" || fail "the application has no job of $BOB"

note "a local client's claim of another owner does not move the PDF"
# CUPS keeps a job-originating-user-name that a local client sends: lpstat
# then shows that name, but the credentials, and the PDF, are the sender's.
out=$(as "$ALICE" lp -d Shared -t claims-bob -o job-originating-user-name="$BOB" "$WORK/docs/sample.pdf" 2>&1) ||
  fail "lp with a claimed owner failed: $out"
claim_job=$(sed -n 's/^request id is Shared-\([0-9]*\) .*/\1/p' <<<"$out")
wait_held "$claim_job" || fail "the job with a claimed owner was not held for credentials"
authenticate "$ALICE" "$claim_job" "$ALICE" "$ALICE_PASSWORD" || fail "Authenticate-Job of the claimed job failed"
wait_for_pdfs "$WORK/out/$ALICE" 2 || fail "the job with a claimed owner made no PDF in $ALICE's directory"
[ "$(find "$WORK/out/$BOB" -name '*.pdf' | wc -l)" -eq 1 ] || fail "the claimed owner got a PDF"
for round in $(seq 1 600); do [ -z "$(lpstat -o Shared 2>/dev/null)" ] && break; sleep 0.1; done
lpstat -W completed -o Shared >"$ARTIFACTS/lpstat-claim.txt" 2>&1
wait_idle PDF || fail "the application's jobs did not finish"
"$APP" jobs -d PDF | grep -q " completed *$ALICE .*claims-bob" || fail "the application's owner of the claimed job is not $ALICE: $("$APP" jobs -d PDF)"
note "  lpstat shows: $(grep "^Shared-$claim_job " "$ARTIFACTS/lpstat-claim.txt" | awk '{print $2}'), the PDF is $ALICE's"

note "a wrong password delivers nothing"
wrong_job=$(submit "$ALICE" alice-wrong)
wait_held "$wrong_job" || fail "the job was not held for credentials"
authenticate "$ALICE" "$wrong_job" "$ALICE" "wrong-$ALICE_PASSWORD" || fail "Authenticate-Job with a wrong password was not taken"
for round in $(seq 1 600); do grep -q "Failed login for \"$ALICE\"" "$WORK/app.log" && break; sleep 0.1; done
grep -q "Failed login for \"$ALICE\"" "$WORK/app.log" || fail "the application never saw the wrong password"
wait_held "$wrong_job" || fail "the job with the wrong password is not held again: $(lpstat -o 2>&1)"
[ "$(find "$WORK/out/$ALICE" -name '*.pdf' | wc -l)" -eq 2 ] || fail "the job with the wrong password made a PDF"
passed "cups job credentials: all checks passed"
