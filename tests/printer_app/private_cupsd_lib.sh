# A private CUPS scheduler for the printer application's tests (sourced
# after app_test_lib.sh): the same as the scheduler tests', with the
# machine's filters and ipp backend and the test root's backend as its
# vellumix backend. start_private_cupsd [OPTION...] (those of
# scripts/lib/private-cupsd.sh start) sets CUPS_SERVER (exported) and
# CUPSD_BASE, and stops the scheduler on exit, keeping its error log.
for f in /usr/sbin/cupsd /usr/lib/cups/backend/ipp /usr/lib/cups/daemon/cups-exec /usr/lib/cups/filter/texttopdf; do
  [ -e "$f" ] || fail "missing $f (packages cups-daemon, cups-filters)"
done

start_private_cupsd() {
  CUPSD_BASE=$WORK/cups
  CUPS_SERVER=$("$SRC/scripts/lib/private-cupsd.sh" start "$CUPSD_BASE" "$BACKEND" "$@") ||
    fail "the private scheduler did not start"
  export CUPS_SERVER
  at_exit stop_private_cupsd
}

stop_private_cupsd() {
  "$SRC/scripts/lib/private-cupsd.sh" stop "$CUPSD_BASE" || true
  cp "$CUPSD_BASE/log/error_log" "$ARTIFACTS/cupsd_error_log" 2>/dev/null || true
}

# held_for_auth JOB: the scheduler holds the job for its owner's credentials.
held_for_auth() {
  local host
  host=$(printf '%s' "$CUPS_SERVER" | sed 's|/|%2F|g')
  printf '{\n OPERATION Get-Job-Attributes\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n ATTR uri job-uri $uri\n ATTR keyword requested-attributes job-state-reasons\n STATUS successful-ok\n EXPECT job-state-reasons WITH-VALUE cups-held-for-authentication\n}\n' >"$WORK/held.test"
  ipptool -t "ipp://$host/jobs/$1" "$WORK/held.test" >/dev/null 2>&1
}
wait_held() {  # wait_held JOB (bounded)
  local round
  for round in $(seq 1 600); do held_for_auth "$1" && return 0; sleep 0.1; done
  return 1
}

# authenticate_job ACCOUNT JOB OWNER USER PASSWORD: ACCOUNT's libcups
# client (ipptool, as a desktop job monitor does it) sends
# CUPS-Authenticate-Job for JOB with requesting-user-name OWNER and USER's
# credentials as auth-info; true when the scheduler took it. It prints the
# exchange.
authenticate_job() {
  local host
  host=$(printf '%s' "$CUPS_SERVER" | sed 's|/|%2F|g')
  printf '{\n OPERATION CUPS-Authenticate-Job\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n ATTR uri job-uri $uri\n ATTR name requesting-user-name "%s"\n GROUP job-attributes-tag\n ATTR text auth-info "%s","%s"\n STATUS successful-ok\n}\n' \
    "$3" "$4" "$5" >"$WORK/auth-$1.test"
  chmod 0644 "$WORK/auth-$1.test"
  runuser -u "$1" -- env CUPS_SERVER="$CUPS_SERVER" ipptool -tv "ipp://$host/jobs/$2" "$WORK/auth-$1.test"
}
