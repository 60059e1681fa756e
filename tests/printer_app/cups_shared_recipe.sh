#!/usr/bin/env bash
# The README's recipe for a shared machine, on a scheduler whose cupsd.conf
# is Debian's stock one (its locations, its default and authenticated
# policies) with nothing changed but where it listens and logs: a queue to
# the application with per-job credentials and the authenticated policy.
# Another local user who authenticates or cancels alice's held job in her
# name is refused and gets nothing; alice's own authentication delivers the
# job to her, and so does her lp over the scheduler's port, which asks her
# password when she prints.
source "$(dirname "$0")/app_test_lib.sh"

source "$(dirname "$0")/private_cupsd_lib.sh"
# Debian's pristine copy, whatever an administrator changed in /etc/cups.
STOCK_CONF=/usr/share/cups/cupsd.conf.default
[ -r "$STOCK_CONF" ] || fail "missing $STOCK_CONF (package cups-server-common)"
grep -q '^<Policy authenticated>' "$STOCK_CONF" || fail "$STOCK_CONF has no authenticated policy"
command -v script >/dev/null || fail "missing script (package bsdutils): lp reads a password from a terminal"
make_account ALICE
make_account BOB
make_documents
start_app
add_printer PDF

# The stock configuration listens on a port too: the scheduler gets one of
# its own, which another test may take first.
CUPSD_PORT=
for _ in $(seq 1 20); do
  candidate=$(random_port) || fail "no free loopback port"
  start_private_cupsd --conf "$STOCK_CONF" --listen "127.0.0.1:$candidate"
  owns_port "$candidate" "$(cat "$CUPSD_BASE/cupsd.pid")" && { CUPSD_PORT=$candidate; break; }
  stop_private_cupsd
done
[ -n "$CUPSD_PORT" ] || fail "the scheduler never had a port of its own"
socket=$CUPS_SERVER
# The accounts' clients reach the scheduler's socket.
chmod o+x "$WORK" "$CUPSD_BASE"

note "the recipe's queue, on the stock policies"
lpadmin -p Shared -E -v "ipp://localhost:$PORT/ipp/print/PDF" -m everywhere \
  -o auth-info-required=username,password -o printer-op-policy=authenticated \
  >"$ARTIFACTS/lpadmin.txt" 2>&1 || fail "lpadmin failed: $(cat "$ARTIFACTS/lpadmin.txt")"

pdfs() { find "$WORK/out" -name '*.pdf' -type f | wc -l; }
# cancel_job ACCOUNT JOB OWNER: ACCOUNT's ipptool cancels JOB in OWNER's name.
cancel_job() {
  printf '{\n OPERATION Cancel-Job\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n ATTR uri job-uri $uri\n ATTR name requesting-user-name "%s"\n STATUS successful-ok\n}\n' \
    "$3" >"$WORK/cancel-$1.test"
  chmod 0644 "$WORK/cancel-$1.test"
  runuser -u "$1" -- env CUPS_SERVER="$socket" ipptool -tv "ipp://$(sed 's|/|%2F|g' <<<"$socket")/jobs/$2" "$WORK/cancel-$1.test"
}
# lp_with_password ACCOUNT PASSWORD TITLE: the account's lp through the
# scheduler's port, answering the password prompt on its terminal.
lp_with_password() {
  local out=$ARTIFACTS/lp-$3.txt command round
  command=$(printf '%q ' env CUPS_SERVER="127.0.0.1:$CUPSD_PORT" lp -d Shared -t "$3" "$WORK/docs/sample.pdf")
  : >"$out"
  {
    for round in $(seq 1 300); do grep -q 'Password for' "$out" && break; sleep 0.1; done
    printf '%s\n' "$2"
  } | runuser -u "$1" -- script -qefc "$command" /dev/null >"$out" 2>&1
}

note "alice's job is held for her password"
out=$(runuser -u "$ALICE" -- env CUPS_SERVER="$socket" lp -d Shared -t alice-report "$WORK/docs/sample.pdf" 2>&1) ||
  fail "lp as $ALICE failed: $out"
job=$(sed -n 's/^request id is Shared-\([0-9]*\) .*/\1/p' <<<"$out")
[ -n "$job" ] || fail "no job number: $out"
wait_held "$job" || fail "$ALICE's job was not held for credentials: $(lpstat -o 2>&1)"
[ "$(pdfs)" -eq 0 ] || fail "a PDF appeared before any password was given"

note "another local user acts on it in alice's name"
# What he sends: his own password for her job, and a cancel of her job.
attempts=("authenticate_job $BOB $job $ALICE $BOB $BOB_PASSWORD" "cancel_job $BOB $job $ALICE")
for attempt in "${attempts[@]}"; do
  read -r operation _ <<<"$attempt"
  # shellcheck disable=SC2086 # the words of the table's row
  $attempt >"$ARTIFACTS/$operation.txt" 2>&1 &&
    fail "the scheduler took $BOB's $operation of $ALICE's job: $(cat "$ARTIFACTS/$operation.txt")"
  grep -q 'requesting-user-name .* = '"$ALICE" "$ARTIFACTS/$operation.txt" ||
    fail "$BOB's $operation was never sent: $(cat "$ARTIFACTS/$operation.txt")"
  note "  $operation: $(grep -m1 -o 'status-code = .*' "$ARTIFACTS/$operation.txt" || echo 'no answer')"
  wait_held "$job" || fail "$ALICE's job is no longer held after $operation: $(lpstat -o 2>&1)"
done
wait_idle PDF || fail "the application's jobs did not finish"
[ "$(pdfs)" -eq 0 ] || fail "$BOB's attempts delivered: $(find "$WORK/out" -name '*.pdf')"
[ -z "$("$APP" jobs -d PDF)" ] || fail "the application got a job: $("$APP" jobs -d PDF)"

note "alice's own authentication delivers the job to her"
authenticate_job "$ALICE" "$job" "$ALICE" "$ALICE" "$ALICE_PASSWORD" >"$ARTIFACTS/alice-authenticate.txt" 2>&1 ||
  fail "Authenticate-Job of $ALICE failed: $(tail -n 20 "$ARTIFACTS/alice-authenticate.txt")"
wait_for_pdfs "$WORK/out/$ALICE" 1 || fail "no PDF in $ALICE's directory: $(lpstat -W completed -o 2>&1 | tail -n 2)"
[ "$(pdfs)" -eq 1 ] || fail "more than alice's PDF: $(find "$WORK/out" -name '*.pdf')"

note "alice's lp through the scheduler's port asks her password and delivers at once"
lp_with_password "$ALICE" "$ALICE_PASSWORD" alice-direct ||
  fail "lp with a password failed: $(cat "$ARTIFACTS/lp-alice-direct.txt")"
grep -q 'Password for' "$ARTIFACTS/lp-alice-direct.txt" ||
  fail "lp did not ask for a password: $(cat "$ARTIFACTS/lp-alice-direct.txt")"
wait_for_pdfs "$WORK/out/$ALICE" 2 || fail "the job with the password made no PDF: $(lpstat -o 2>&1)"
for pdf in "$WORK/out/$ALICE"/*.pdf; do
  [ "$(stat -c %U "$pdf")" = "$ALICE" ] || fail "$pdf is not $ALICE's"
done
[ "$(pdfs)" -eq 2 ] || fail "a PDF outside alice's directory: $(find "$WORK/out" -name '*.pdf')"
wait_idle PDF || fail "the application's jobs did not finish"
[ "$("$APP" jobs -d PDF | grep -c " completed *$ALICE ")" -eq 2 ] ||
  fail "the application's jobs are not both $ALICE's: $("$APP" jobs -d PDF)"
passed "cups shared recipe: all checks passed"
