#!/usr/bin/env bash
# The printer's one supply, the free room of the output root's file system,
# as a client reads it in printer-supply: after a job it is the room left
# then, not the room when the printer was made. The output root is a small
# tmpfs of the test's own, in a mount namespace (so nothing of the
# machine's /var/spool is touched).
if [ -z "${VELLUMIX_SUPPLIES_INSIDE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { printf 'SKIP: %s\n' "mounting a file system on the output root needs root"; exit 77; }
  command -v unshare >/dev/null || { printf 'FAIL: %s\n' "no unshare (package util-linux)" >&2; exit 1; }
  exec unshare --mount --propagation private env VELLUMIX_SUPPLIES_INSIDE=1 bash "$0" "$@"
fi
source "$(dirname "$0")/app_test_lib.sh"

# On a fresh /var/spool (seen by this namespace alone) the application's
# built-in output root, /var/spool/vellumix, is missing: its nearest
# parent is what the supply reports.
mount -t tmpfs -o size=4m,mode=0755 vxsupply /var/spool || fail "cannot mount a tmpfs on /var/spool"

make_account ALICE
make_documents
start_app
add_printer PDF
level() {  # the level of the printer's supply, in per cent
  ipptool -tv "$(uri PDF)" /usr/share/cups/ipptool/get-printer-attributes.test 2>&1 |
    sed -n 's/^ *printer-supply (.*) = .*level=\([0-9-]*\).*/\1/p' | head -n 1
}
before=$(level)
[ "$before" -ge 95 ] || fail "an empty output file system reported ${before:-no} per cent"

# Half of the room taken, then one job.
dd if=/dev/zero of=/var/spool/filler bs=1M count=2 2>/dev/null || fail "cannot fill half of the output file system"
left=$(stat -f -c '%a %b' /var/spool | awk '{ print int($1 * 100 / $2) }')
[ "$left" -le 55 ] || fail "the filler left $left per cent free"
ipptool -t -d filetype=application/pdf -f "$WORK/docs/sample.pdf" "$(uri PDF "$ALICE" "$ALICE_PASSWORD")" \
  /usr/share/cups/ipptool/print-job.test >"$ARTIFACTS/print-job.txt" 2>&1 || fail "the job was refused"
wait_for_pdfs "$WORK/out/$ALICE" 1 || fail "the job made no PDF"
wait_idle PDF || fail "the job did not end"
after=$(level)
[ -n "$after" ] && [ $((after - left)) -le 5 ] && [ $((left - after)) -le 5 ] ||
  fail "after the job the supply says ${after:-nothing} per cent free, the file system $left"
passed "supplies: printer-supply follows the output file system ($before, then $after per cent free)"
