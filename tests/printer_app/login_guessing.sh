#!/usr/bin/env bash
# Password guessing: after a few failed logins for a name, even the right
# password is refused at once for the rest of the minute, while other names
# log in as before; failures are logged with name and peer, at most one line
# a second; a wrong password and a right one without the rights still get
# their own answers (401, 403), the wrong one without PAM's delay; once
# the window (shortened for the test) is over, the name logs in again.
source "$(dirname "$0")/app_test_lib.sh"

make_account ALICE
make_account BOB
make_documents
start_app
add_printer PDF
url=http://localhost:$PORT/ipp/print/PDF
attrs() { request "$url" Get-Job-Attributes --attr operation:integer:job-id=1 "$@"; }
print_as() { request "$url" Print-Job --attr operation:mime:document-format=application/pdf --file "$WORK/docs/sample.pdf" "$@"; }

note "before any failure the right password prints"
out=$(print_as --auth "$BOB:$BOB_PASSWORD")
grep -q '^status=successful-ok' <<<"$out" || fail "$BOB could not print: $out"

note "the wrong password and the right one without rights"
asked=$EPOCHREALTIME
out=$(request "$url" Disable-Printer --auth "$BOB:wrong-$BOB_PASSWORD")
answered=$EPOCHREALTIME
grep -q 'http=401' <<<"$out" || fail "a wrong password got: $out"
# pam_unix holds a wrong password's answer back for 2 s, which the
# application turns off (the throttle is the brake, and a client that stops
# waiting early would know the answer): a check of that fixed delay.
awk -v a="$asked" -v b="$answered" 'BEGIN { exit !(b - a < 1.5) }' ||
  fail "one wrong password took $(awk -v a="$asked" -v b="$answered" 'BEGIN {print b - a}') s to answer: PAM's delay is back"
out=$(request "$url" Disable-Printer --auth "$BOB:$BOB_PASSWORD")
grep -q 'http=403' <<<"$out" || fail "the right password without rights got: $out"

note "a burst of wrong passwords locks the name, not the others"
start=$(date +%s.%N)
for i in $(seq 1 30); do
  out=$(attrs --auth "$ALICE:guess-$i")
  grep -q 'http=401' <<<"$out" || fail "guess $i got: $out"
done
out=$(print_as --auth "$ALICE:$ALICE_PASSWORD")
grep -q 'http=401' <<<"$out" || fail "the right password went through after 30 wrong ones within the minute: $out"
end=$(date +%s.%N)
out=$(print_as --auth "$BOB:$BOB_PASSWORD")
grep -q '^status=successful-ok' <<<"$out" || fail "another name was locked with it: $out"
[ "$(find "$WORK/out/$ALICE" -name '*.pdf' 2>/dev/null | wc -l)" -eq 0 ] || fail "a job of $ALICE's went through"

note "failures are logged with name and peer, at most one line a second"
lines=$(grep -c "Failed login for \"$ALICE\" from " "$WORK/app.log" || true)
[ "$lines" -ge 1 ] || fail "no failed login of $ALICE in the log"
allowed=$(awk -v s="$start" -v e="$end" 'BEGIN { d = e - s; print int(d) + 2 }')
[ "$lines" -le "$allowed" ] || fail "$lines lines for the failures of $ALICE in $(awk -v s="$start" -v e="$end" 'BEGIN {print e - s}') s"
grep "Failed login for \"$ALICE\"" "$WORK/app.log" | grep -q 'PAM not asked' || fail "the log does not say the locked name skipped PAM"
grep -F -q -- "guess-" "$WORK/app.log" && fail "a password is in the log"

note "once the window is over, the locked name logs in again"
stop_app
export VELLUMIX_TEST_LOGIN_WINDOW=6
start_app
url=http://localhost:$PORT/ipp/print/PDF
first=$EPOCHREALTIME
for i in $(seq 1 5); do
  out=$(attrs --auth "$ALICE:late-guess-$i")
  grep -q 'http=401' <<<"$out" || fail "late guess $i got: $out"
done
out=$(attrs --auth "$ALICE:$ALICE_PASSWORD")
locked=$EPOCHREALTIME
grep -q 'http=401' <<<"$out" || fail "the right password went through after 5 wrong ones: $out"
awk -v a="$first" -v b="$locked" 'BEGIN { exit !(b - a < 6) }' || fail "the burst outlasted the 6 s window"
sleep "$(awk -v a="$first" -v now="$EPOCHREALTIME" 'BEGIN { d = a + 7 - now; print (d > 0 ? d : 0) }')"
out=$(attrs --auth "$ALICE:$ALICE_PASSWORD")
grep -q 'http=401' <<<"$out" && fail "the right password is still refused after the window: $out"
passed "login guessing: all checks passed"
