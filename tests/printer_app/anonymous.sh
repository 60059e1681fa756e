#!/usr/bin/env bash
# Anonymous printing is one printer's: it takes jobs without credentials
# into the backend's anonymous path, the other printers still ask for a
# login, a client that sends credentials is never taken for anonymous, and
# anonymous clients cannot see or touch jobs. The old server-wide switch is
# refused, and so is an anonymous printer whose backend configuration has
# no anonymous account.
source "$(dirname "$0")/app_test_lib.sh"
export VELLUMIX_APP_BACKEND_CONFIG_DIR=$TEST_ROOT/etc/cups
printer_url() { printf 'http://localhost:%s/ipp/print/%s' "$PORT" "$1"; }
print_job() {  # print_job PRINTER NAME [ipp_request options]
  local printer=$1 name=$2
  shift 2
  request "$(printer_url "$printer")" Print-Job --attr "operation:name:job-name=$name" \
    --attr operation:mime:document-format=application/pdf --file "$WORK/docs/sample.pdf" --show job-id "$@"
}

make_account ALICE
make_account BOB
make_documents

start_app
add_printer PDF
add_printer Guests
stop_app

note "the server-wide switch is refused with the name of its replacement"
if timeout 20 "$APP" server -o anonymous-printing=on -o server-port="$PORT" -o log-file=- >"$WORK/old-switch.txt" 2>&1 </dev/null; then
  fail "the server started with anonymous-printing=on"
fi
grep -q 'anonymous-printer=NAME' "$WORK/old-switch.txt" || fail "the refusal does not name anonymous-printer: $(cat "$WORK/old-switch.txt")"

start_app -o anonymous-printer=Guests

note "without credentials: the anonymous printer takes the job, the others ask for a login"
out=$(print_job Guests anonymous-job)
grep -q '^status=successful-ok' <<<"$out" || fail "the anonymous printer refused an anonymous job: $out"
anon_job=$(sed -n 's/^job-id=//p' <<<"$out")
wait_for_pdfs "$WORK/out/ANONYMOUS" 1 || fail "the anonymous job made no PDF in the anonymous directory"
[ "$(stat -c %U "$WORK/out/ANONYMOUS/anonymous-job.pdf")" = nobody ] || fail "the anonymous PDF is not nobody's"
out=$(print_job PDF not-anonymous)
grep -q '^status=none http=401' <<<"$out" || fail "a printer that is not the anonymous one took a job without credentials: $out"

note "credentials sent with the request are checked, never dropped for anonymous"
out=$(print_job Guests wrong-password --auth "$ALICE:wrong-$ALICE_PASSWORD")
grep -q '^status=none http=401' <<<"$out" || fail "a wrong password on the anonymous printer was not refused: $out"
out=$(print_job Guests alices-own --auth "$ALICE:$ALICE_PASSWORD")
grep -q '^status=successful-ok' <<<"$out" || fail "$ALICE could not print on the anonymous printer: $out"
wait_for_pdfs "$WORK/out/$ALICE" 1 || fail "$ALICE's job on the anonymous printer did not land in her directory"
[ "$(stat -c %U "$WORK/out/$ALICE/alices-own.pdf")" = "$ALICE" ] || fail "$ALICE's PDF is not hers"
[ -e "$WORK/out/ANONYMOUS/alices-own.pdf" ] && fail "$ALICE's job went to the anonymous directory"
"$APP" jobs -d Guests | grep -q " $ALICE .*alices-own" || fail "the job's owner is not $ALICE: $("$APP" jobs -d Guests)"

note "anonymous clients neither see nor touch jobs"
for op in Get-Job-Attributes Cancel-Job; do
  out=$(request "$(printer_url Guests)" "$op" --attr "operation:integer:job-id=$anon_job" --show job-name)
  grep -q '^status=none http=401' <<<"$out" || fail "an anonymous $op on the anonymous job got: $out"
done
out=$(request "$(printer_url Guests)" Get-Jobs --attr operation:keyword:which-jobs=all \
  --attr operation:name:requesting-user-name=anonymous:ipp --attr operation:boolean:my-jobs=true --show job-name)
grep -q '^status=none http=401' <<<"$out" || fail "an anonymous Get-Jobs got: $out"
grep -q 'job-name=' <<<"$out" && fail "an anonymous client learnt job names: $out"
out=$(request "$(printer_url Guests)" Disable-Printer)
grep -q '^status=none http=401' <<<"$out" || fail "an anonymous Disable-Printer got: $out"
"$APP" jobs -d Guests | grep -q "^$anon_job completed" || fail "the anonymous job changed: $("$APP" jobs -d Guests)"
out=$(request "$(printer_url Guests)" Get-Job-Attributes --attr "operation:integer:job-id=$anon_job" \
  --auth "$BOB:$BOB_PASSWORD" --show job-name)
grep -q '^status=none http=403' <<<"$out" || fail "$BOB read the anonymous job: $out"

note "a backend configuration without an anonymous account: the anonymous printer is refused"
stop_app
cp "$CONF" "$WORK/conf.saved"
printf 'AnonUser\n' >>"$CONF"
if timeout 20 "$APP" server -o server-port="$PORT" -o log-file=- -o anonymous-printer=Guests >"$WORK/no-anon.txt" 2>&1 </dev/null; then
  fail "the server started with an anonymous printer whose backend refuses anonymous jobs"
fi
grep -q 'cannot be the anonymous printer: .*AnonUser' "$WORK/no-anon.txt" || fail "the refusal does not say why: $(cat "$WORK/no-anon.txt")"
cp "$WORK/conf.saved" "$CONF"
passed "anonymous: all checks passed"
