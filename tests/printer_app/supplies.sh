#!/usr/bin/env bash
# The printer's one supply, the free room of the file system its PDFs go
# to, as a client reads it in printer-supply: the Out of the printer's
# backend configuration, else the built-in output root; after a job it is
# the room left then, not the room when the printer was made. Each output
# root is a small tmpfs of the test's own, in a mount namespace (so nothing
# of the machine's /var/spool is touched).
if [ -z "${VELLUMIX_SUPPLIES_INSIDE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { printf 'SKIP: %s\n' "mounting a file system on the output root needs root"; exit 77; }
  command -v unshare >/dev/null || { printf 'FAIL: %s\n' "no unshare (package util-linux)" >&2; exit 1; }
  exec unshare --mount --propagation private env VELLUMIX_SUPPLIES_INSIDE=1 bash "$0" "$@"
fi
source "$(dirname "$0")/app_test_lib.sh"

# Two printers, two output file systems, each a small tmpfs: PDF's backend
# configuration puts PDFs below $WORK/out (its Out), PLAIN's sets no Out,
# so its PDFs go below the built-in root, /var/spool/vellumix. On a fresh
# /var/spool (seen by this namespace alone) that directory is missing: its
# nearest parent is what PLAIN's supply reports.
mount -t tmpfs -o size=4m,mode=0755 vxsupply /var/spool || fail "cannot mount a tmpfs on /var/spool"
mount -t tmpfs -o size=4m,mode=0755 vxsupplyout "$WORK/out" || fail "cannot mount a tmpfs on $WORK/out"
at_exit umount --lazy "$WORK/out"
export VELLUMIX_APP_BACKEND_CONFIG_DIR=$TEST_ROOT/etc/cups
grep -v '^Out ' "$CONF" >"$TEST_ROOT/etc/cups/vellumix-plain.conf"

# free_percent DIR: what its file system has free, in per cent.
free_percent() { stat -f -c '%a %b' "$1" | awk '{ print int($1 * 100 / $2) }'; }
# supply PRINTER: the level and the description of the printer's supply.
supply() {
  ipptool -tv "$(uri "$1")" /usr/share/cups/ipptool/get-printer-attributes.test >"$WORK/supply.txt" 2>&1
  level=$(sed -n 's/^ *printer-supply (.*) = .*level=\([0-9-]*\).*/\1/p' "$WORK/supply.txt" | head -n 1)
  where=$(sed -n 's/^ *printer-supply-description (.*) = //p' "$WORK/supply.txt" | head -n 1)
}
# near A B: two per cent values at most 5 apart.
near() { [ -n "$1" ] && [ -n "$2" ] && [ $(($1 - $2)) -le 5 ] && [ $(($2 - $1)) -le 5 ]; }

make_account ALICE
make_documents
start_app
add_printer PDF
supply PDF
before=$level
[ "$before" -ge 95 ] || fail "an empty output file system reported ${before:-no} per cent"
[ "$where" = "Free space in $WORK/out" ] || fail "the supply of PDF describes \"$where\", not the configured Out"

# Three quarters of the built-in root's room taken, then the printer
# without Out: its supply is that file system's.
dd if=/dev/zero of=/var/spool/filler bs=1M count=3 2>/dev/null || fail "cannot fill the built-in root's file system"
spool_left=$(free_percent /var/spool)
[ "$spool_left" -le 30 ] || fail "the filler left $spool_left per cent free on /var/spool"
add_printer PLAIN vellumix:/plain
supply PLAIN
near "$level" "$spool_left" || fail "PLAIN's supply says ${level:-nothing} per cent free, its file system $spool_left"
[ "$where" = "Free space in /var/spool/vellumix" ] || fail "the supply of PLAIN describes \"$where\""

# Half of the configured Out's room taken, then one job on PDF: its
# supply is the room left then, on the file system of its Out.
dd if=/dev/zero of="$WORK/out/filler" bs=1M count=2 2>/dev/null || fail "cannot fill half of the output file system"
left=$(free_percent "$WORK/out")
[ "$left" -le 55 ] && [ "$left" -ge 35 ] || fail "the filler left $left per cent free in $WORK/out"
ipptool -t -d filetype=application/pdf -f "$WORK/docs/sample.pdf" "$(uri PDF "$ALICE" "$ALICE_PASSWORD")" \
  /usr/share/cups/ipptool/print-job.test >"$ARTIFACTS/print-job.txt" 2>&1 || fail "the job was refused"
wait_for_pdfs "$WORK/out/$ALICE" 1 || fail "the job made no PDF"
wait_idle PDF || fail "the job did not end"
supply PDF
after=$level
near "$after" "$left" || fail "after the job the supply says ${after:-nothing} per cent free, the file system $left"
passed "supplies: printer-supply follows each printer's output file system (PDF $before, then $after per cent free; PLAIN $spool_left)"
