#!/usr/bin/env bash
# A login PAM accepted is taken again without PAM for a short time (made
# an hour here, so that nothing races it): a password changed meanwhile
# still logs in, over IPP and on the web pages, until a failed login for
# the name drops what was remembered; then the old password is refused at
# once and the new one, right after the wrong ones, logs in. The wrong
# ones still count against the name, and another name keeps its login.
source "$(dirname "$0")/app_test_lib.sh"
command -v curl >/dev/null || fail "missing curl (package curl)"

make_account ALICE
make_account BOB
export VELLUMIX_TEST_LOGIN_MEMORY=3600
start_app -o web-interface=on
add_printer PDF
url=http://localhost:$PORT/ipp/print/PDF
jobs_as() { request "$url" Get-Jobs --auth "$1:$2"; }
web_as() { curl -s -o /dev/null -w '%{http_code}' -u "$1:$2" "http://localhost:$PORT/pdfs"; }
expect_ipp() {  # expect_ipp WHAT USER PASSWORD STATUS-PATTERN
  local out
  out=$(jobs_as "$2" "$3")
  grep -q "$4" <<<"$out" || fail "$1: $out"
}

note "the first logins are PAM's"
expect_ipp "$ALICE's first login" "$ALICE" "$ALICE_PASSWORD" '^status=successful-ok'
expect_ipp "$BOB's first login" "$BOB" "$BOB_PASSWORD" '^status=successful-ok'
code=$(web_as "$ALICE" "$ALICE_PASSWORD")
[ "$code" = 200 ] || fail "$ALICE could not open her PDFs: $code"

note "a changed password: the remembered login holds"
new_password=New-$ALICE_PASSWORD
account_db set_password "$ALICE" "$new_password" || fail "cannot change the password of $ALICE"
grep -q "^$ALICE:\\\$" /etc/shadow || fail "the password of $ALICE is not a hash in /etc/shadow"
expect_ipp "the old password, remembered" "$ALICE" "$ALICE_PASSWORD" '^status=successful-ok'
[ "$(web_as "$ALICE" "$ALICE_PASSWORD")" = 200 ] || fail "the web login did not use the remembered login"

note "a wrong password drops it: the old one is refused, the new one logs in"
expect_ipp "a wrong password" "$ALICE" "wrong-$ALICE_PASSWORD" 'http=401'
expect_ipp "the old password after a failure" "$ALICE" "$ALICE_PASSWORD" 'http=401'
[ "$(web_as "$ALICE" "$ALICE_PASSWORD")" = 401 ] || fail "the web page took the old password after a failure"
expect_ipp "the new password after wrong ones" "$ALICE" "$new_password" '^status=successful-ok'
[ "$(web_as "$ALICE" "$new_password")" = 200 ] || fail "the web page refused the new password"
expect_ipp "another name" "$BOB" "$BOB_PASSWORD" '^status=successful-ok'

note "the wrong passwords counted against the name as before"
for i in 1 2 3; do expect_ipp "guess $i" "$ALICE" "guess-$i" 'http=401'; done
expect_ipp "the right password once the name is locked" "$ALICE" "$new_password" 'http=401'
grep -F -q -- "$ALICE_PASSWORD" "$WORK/app.log" && fail "a password is in the log"
passed "login memory: all checks passed"
