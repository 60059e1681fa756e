# A private CUPS scheduler for the printer application's tests (sourced
# after app_test_lib.sh): the same as the scheduler tests', with the
# machine's filters and ipp backend and the test root's backend as its
# vellumix backend. start_private_cupsd sets CUPS_SERVER (exported) and
# CUPSD_BASE, and stops the scheduler on exit, keeping its error log.
for f in /usr/sbin/cupsd /usr/lib/cups/backend/ipp /usr/lib/cups/daemon/cups-exec /usr/lib/cups/filter/texttopdf; do
  [ -e "$f" ] || fail "missing $f (packages cups-daemon, cups-filters)"
done

start_private_cupsd() {
  CUPSD_BASE=$WORK/cups
  CUPS_SERVER=$("$SRC/scripts/lib/private-cupsd.sh" start "$CUPSD_BASE" "$BACKEND") ||
    fail "the private scheduler did not start"
  export CUPS_SERVER
  at_exit stop_private_cupsd
}

stop_private_cupsd() {
  "$SRC/scripts/lib/private-cupsd.sh" stop "$CUPSD_BASE" || true
  cp "$CUPSD_BASE/log/error_log" "$ARTIFACTS/cupsd_error_log" 2>/dev/null || true
}
