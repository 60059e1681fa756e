#!/usr/bin/env bash
# Who a job belongs to and who may do what: unauthenticated and wrongly
# authenticated prints are refused, the authenticated name wins over the
# requested one, local users cannot reach the socket, ordinary accounts
# cannot administer, no printer gets a file: device, a cancel leaves no
# spool file and no conversion behind, and anonymous printing exists only
# when turned on.
source "$(dirname "$0")/app_test_lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)

make_account ALICE
make_account BOB
make_documents
start_app
add_printer PDF

# ipp TESTFILE URI [name=value... | -f FILE]: true when every test of the
# file passed. STATUS takes no variables: the file's "$status" is filled in
# here; the other names become ipptool defines.
ipp() {
  local file=$1 target=$2
  shift 2
  local args=() d status=successful-ok
  while [ $# -gt 0 ]; do
    case $1 in
      -f) args+=(-f "$2"); shift ;;
      status=*) status=${1#status=} ;;
      *) args+=(-d "$1") ;;
    esac
    shift
  done
  sed "s/\\\$status/$status/g" "$HERE/$file" >"$WORK/current.test"
  out=$(ipptool -t -T 30 "${args[@]}" "$target" "$WORK/current.test" 2>&1 </dev/null) || {
    printf '%s\n' "$out" >>"$ARTIFACTS/ipptool.txt"
    return 1
  }
  printf '%s\n' "$out" >>"$ARTIFACTS/ipptool.txt"
  grep -q '\[PASS\]' <<<"$out" && ! grep -q '\[FAIL\]' <<<"$out"
}
# refused STATUS TESTFILE URI [...]: the request fails with that status
# (an HTTP refusal such as 401 ends ipptool's request before any STATUS).
refused() {
  local expected=$1
  shift
  ipp "$@" && return 1
  grep -q "$expected" <<<"$out"
}
print_as() {  # print_as URI STATUS REQUESTING JOBNAME [FILE FORMAT]
  ipp print-job.test "$1" status="$2" requesting="$3" jobname="$4" format="${6:-application/pdf}" \
    -f "${5:-$WORK/docs/sample.pdf}"
}
pdfs_of() { find "$WORK/out/$1" -maxdepth 1 -name '*.pdf' -type f 2>/dev/null | wc -l || true; }
: >"$ARTIFACTS/ipptool.txt"

note "unauthenticated and wrongly authenticated prints are refused"
refused client-error-not-authenticated print-job.test "$(uri PDF)" requesting="$ALICE" jobname=nobody-asked \
  format=application/pdf -f "$WORK/docs/sample.pdf" ||
  fail "a print without credentials was not refused as unauthenticated"
refused client-error-not-authenticated print-job.test "$(uri PDF "$ALICE" "wrong-$ALICE_PASSWORD")" \
  requesting="$ALICE" jobname=wrong-password format=application/pdf -f "$WORK/docs/sample.pdf" ||
  fail "a print with a wrong password was not refused"
[ "$(pdfs_of "$ALICE")" -eq 0 ] || fail "a refused print made a PDF"

note "the authenticated name decides, not requesting-user-name"
print_as "$(uri PDF "$ALICE" "$ALICE_PASSWORD")" successful-ok "$BOB" claims-to-be-bob ||
  fail "an authenticated print was refused"
wait_for_pdfs "$WORK/out/$ALICE" 1 || fail "no PDF in $ALICE's directory"
[ -e "$WORK/out/$ALICE/claims-to-be-bob.pdf" ] || fail "the PDF has another name: $(ls "$WORK/out/$ALICE")"
[ "$(stat -c %U "$WORK/out/$ALICE/claims-to-be-bob.pdf")" = "$ALICE" ] || fail "the PDF is not $ALICE's"
[ "$(pdfs_of "$BOB")" -eq 0 ] || fail "the requested user got a PDF"
"$APP" jobs -d PDF | grep -q " $ALICE .*claims-to-be-bob" || fail "the job's owner is not $ALICE: $("$APP" jobs -d PDF)"

note "another account may neither cancel nor read the job"
job=$("$APP" jobs -d PDF | awk '/claims-to-be-bob/ {print $1; exit}')
refused client-error-forbidden job.test "$(uri PDF "$BOB" "$BOB_PASSWORD")" operation=Cancel-Job job="$job" ||
  fail "$BOB could cancel $ALICE's job"

note "local users other than root cannot reach the socket"
socket=$VELLUMIX_APP_DIR/run/vellumix-printer-app.sock
[ "$(stat -c %a "$(dirname "$socket")")" = 700 ] || fail "the socket's directory is not root-only"
for sub in printers shutdown; do
  if runuser -u "$BOB" -- env VELLUMIX_APP_DIR="$VELLUMIX_APP_DIR" TMPDIR="$WORK/tmp" "$APP" "$sub" \
    >>"$ARTIFACTS/local-user.txt" 2>&1 </dev/null; then
    fail "$BOB ran '$sub' against the server"
  fi
done
if runuser -u "$BOB" -- env VELLUMIX_APP_DIR="$VELLUMIX_APP_DIR" TMPDIR="$WORK/tmp" "$APP" add -d Mine -m vellumix \
  -v vellumix:/ >>"$ARTIFACTS/local-user.txt" 2>&1 </dev/null; then
  fail "$BOB added a printer"
fi
kill -0 "$APP_PID" || fail "the server is gone after $BOB's shutdown"
"$APP" printers | grep -qx PDF || fail "the printer list changed"
"$APP" printers | grep -qx Mine && fail "$BOB's printer exists"

note "an ordinary account cannot administer over IPP; no printer gets a file: device"
system_uri=ipp://$BOB:$BOB_PASSWORD@localhost:$PORT/ipp/system
refused client-error-forbidden system.test "$system_uri" device=vellumix:/ printer=ByBob no_shutdown=1 ||
  fail "$BOB could create a printer"
refused client-error-forbidden system.test "$system_uri" device=file:///tmp/x printer=ByBob ||
  fail "$BOB could create a printer or shut the server down"
root_only=ipp://localhost:$PORT/ipp/system
refused client-error-not-authenticated system.test "$root_only" device=vellumix:/ printer=NoOne ||
  fail "an unauthenticated client could administer"
if "$APP" add -d ToFile -m vellumix -v "file://$WORK/tmp/out.prn" >>"$ARTIFACTS/file-device.txt" 2>&1; then
  fail "root could add a printer with a file: device"
fi
for device in "file://$WORK/tmp/out.prn" socket://127.0.0.1:9100 usb://Vendor/Model vellumix:/../x; do
  "$APP" add -d Other -m vellumix -v "$device" >>"$ARTIFACTS/file-device.txt" 2>&1 && fail "a printer with $device was added"
done
"$APP" printers | grep -qx -e ToFile -e Other && fail "a printer with a foreign device exists"
[ -e "$WORK/tmp/out.prn" ] && fail "something wrote to the file device"
kill -0 "$APP_PID" || fail "the server is gone"

note "a cancel through IPP leaves no spool file and no conversion"
printf '%%!PS\n%%%%Title: (endless)\n{ 1 pop } loop\n' >"$WORK/docs/endless.ps"
print_as "$(uri PDF "$ALICE" "$ALICE_PASSWORD")" successful-ok "$ALICE" endless "$WORK/docs/endless.ps" \
  application/postscript || fail "the endless job was refused"
for round in $(seq 1 300); do pgrep -u "$ALICE" -x gs >/dev/null && break; sleep 0.1; done
pgrep -u "$ALICE" -x gs >/dev/null || fail "the conversion of the endless job never started"
job=$("$APP" jobs -d PDF | awk '/endless/ {print $1; exit}')
ipp job.test "$(uri PDF "$ALICE" "$ALICE_PASSWORD")" operation=Cancel-Job job="$job" status=successful-ok ||
  fail "$ALICE could not cancel her job"
for round in $(seq 1 600); do "$APP" jobs -d PDF | grep -q "^$job canceled " && break; sleep 0.1; done
"$APP" jobs -d PDF | grep -q "^$job canceled " || fail "job $job is not canceled: $("$APP" jobs -d PDF)"
for round in $(seq 1 300); do pgrep -u "$ALICE" >/dev/null || break; sleep 0.1; done
pgrep -u "$ALICE" -a && fail "processes of $ALICE still run after the cancel"
# The attributes file that a save wrote for the job goes within a second
# of its end (bounded wait).
leftovers=$(spool_left "$VELLUMIX_APP_DIR/spool" "$WORK/spool" -type f)
[ -z "$leftovers" ] || fail "spool files left after the cancel: $leftovers"

note "anonymous printing: only on the anonymous printer, and then as the anonymous account"
make_admin_group "$ALICE"
stop_app
# The backend configuration of the test root decides whether PDF can be anonymous.
export VELLUMIX_APP_BACKEND_CONFIG_DIR=$TEST_ROOT/etc/cups
start_app -o anonymous-printer=PDF -o web-interface=on -o admin-group="$admins"
print_as "$(uri PDF)" successful-ok "$BOB" anonymous-job || fail "an anonymous print was refused"
wait_for_pdfs "$WORK/out/ANONYMOUS" 1 || fail "the anonymous job made no PDF in the anonymous directory"
[ "$(stat -c %U "$WORK/out/ANONYMOUS/anonymous-job.pdf")" = nobody ] || fail "the anonymous PDF is not nobody's"
[ "$(pdfs_of "$BOB")" -eq 0 ] || fail "the anonymous job went to the requested user"
refused client-error-not-authenticated system.test "ipp://localhost:$PORT/ipp/system" device=vellumix:/ printer=Anon ||
  fail "an anonymous client could administer"
note "the web interface: a printer's page with its jobs only after an administrator's login"
web=http://localhost:$PORT
page() { curl -s -o "$WORK/page.html" -w '%{http_code}' "$@"; }
[ "$(page "$web/")" = 200 ] || fail "no home page"
grep -q 'anonymous-job' "$WORK/page.html" && fail "the home page names a job"
for path in /PDF/ /PDF/jobs; do
  [ "$(page "$web$path")" = 401 ] || fail "$path is shown without a login"
  grep -q 'anonymous-job' "$WORK/page.html" && fail "$path names a job without a login"
  # One who does not administer is refused, with a page that says why.
  [ "$(page -u "$BOB:$BOB_PASSWORD" "$web$path")" = 403 ] || fail "$path is shown to $BOB, who does not administer"
  grep -q 'anonymous-job' "$WORK/page.html" && fail "$path names a job to $BOB"
  [ "$(page -u "$ALICE:$ALICE_PASSWORD" "$web$path")" = 200 ] || fail "$path is not shown to the administrator $ALICE"
  cp "$WORK/page.html" "$ARTIFACTS/web-$(printf '%s' "$path" | tr '/' '_').html"
done
grep -q 'anonymous-job' "$WORK/page.html" || fail "the administrator's job page lists no job"
passed "security: all checks passed"
