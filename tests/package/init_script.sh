#!/usr/bin/env bash
# The packaged init script, for machines whose init is not systemd, in
# mount and process namespaces of their own (fresh /var/lib, /var/log,
# /run, /etc/init.d and /usr/sbin), so that the machine's own files and
# services are never touched: start leaves a server that answers, status
# says so, a second start starts no second server, stop returns only once
# the server has gone (even with a job running), and status then says it is
# stopped. The maintainer scripts, with no systemd running, register the
# script, start, restart and stop the service through invoke-rc.d and
# unregister it on purge.
#
#   init_script.sh CPACK BINARY_DIR DEB_FILE_NAME
set -euo pipefail
source "$(dirname "$0")/package_lib.sh"

INIT=/etc/init.d/vellumix-printer-app
if [ "${1:-}" != --inside ]; then
  CPACK=$1 BINARY_DIR=$2 DEB=$3
  [ "$(id -u)" -eq 0 ] || skip "init scripts run as root (and the test needs a mount namespace)"
  command -v unshare >/dev/null || fail "no unshare (package util-linux)"
  [ -r /lib/lsb/init-functions ] || skip "no /lib/lsb/init-functions (package sysvinit-utils)"
  WORK=$(mktemp -d /tmp/vxinit.XXXXXX)
  at_exit rm -rf "$WORK"
  unpack_package "$CPACK" "$BINARY_DIR" "$DEB" "$WORK"
  [ -x "$WORK/root$INIT" ] || fail "the package has no executable $INIT"
  grep -qx "$INIT" "$WORK/control/conffiles" || fail "$INIT is not a conffile of the package"
  unshare --mount --propagation private --pid --fork --mount-proc bash "$0" --inside "$WORK" || exit
  passed "init script: all checks passed"
  exit 0
fi

WORK=$2
# A fresh /run also hides a running systemd: the scripts take the path of
# a machine without it.
for d in /var/lib /var/spool /var/log /run /etc/init.d; do mount -t tmpfs -o mode=0755 vxinit "$d"; done
[ ! -d /run/systemd/system ] || fail "systemd still seems to run in the namespace"
# A /usr/sbin of its own that still has the machine's tools
# (start-stop-daemon, invoke-rc.d...).
mkdir "$WORK/machine-sbin"
mount --bind /usr/sbin "$WORK/machine-sbin"
mount -t tmpfs -o mode=0755 vxinit /usr/sbin
for tool in "$WORK"/machine-sbin/*; do ln -s "$tool" "/usr/sbin/${tool##*/}"; done
APP=/usr/sbin/vellumix-printer-app
install -m 0755 "$WORK/root$APP" "$APP"
install -m 0755 "$WORK/root$INIT" "$INIT"
LOCK=/var/lib/vellumix-printer-app/vellumix-printer-app.lock
LOG=/var/log/vellumix-printer-app.log

# The servers' jobs run a backend that takes longer than any shutdown waits
# for its jobs (PAPPL's minute, and the "shutdown" sub-command's).
cat >"$WORK/slow-backend" <<'SLOW'
#!/bin/sh
echo $$ >"${0%/*}/slow-backend.started"
exec sleep 150
SLOW
chmod 0755 "$WORK/slow-backend"
# The init script as init and invoke-rc.d run it: a plain environment
# (with the slow backend, which the server passes on, and a directory of
# its own that the script must not take).
init_script() {
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin VELLUMIX_APP_BACKEND="$WORK/slow-backend" \
    VELLUMIX_APP_DIR="$WORK/elsewhere" "$INIT" "$@"
}
# servers: the processes running the program's "server", one a line.
servers() {
  local dir
  for dir in /proc/[0-9]*; do
    [ "$(readlink "$dir/exe" 2>/dev/null)" = "$APP" ] || continue
    tr '\0' ' ' <"$dir/cmdline" 2>/dev/null | grep -q "^$APP server " && echo "${dir#/proc/}"
  done
  return 0
}
stop_servers() {
  local pid
  for pid in $(servers); do kill -KILL "$pid"; done
}
at_exit stop_servers

out=$(init_script start 2>&1) || fail "start failed: $out $(cat "$LOG" 2>/dev/null)"
[ -S /run/vellumix-printer-app/vellumix-printer-app.sock ] || fail "start returned before the server's socket was there: $out"
"$APP" printers >/dev/null || fail "the started server does not answer on its socket"
[ ! -e "$WORK/elsewhere" ] || fail "the init script's server took VELLUMIX_APP_DIR"
PID=$(servers)
[ -n "$PID" ] && [ "$(wc -w <<<"$PID")" -eq 1 ] || fail "not one server after start: [$PID]"
[ "$(head -n 1 "$LOCK")" = "$PID" ] || fail "the lock does not name the server $PID"
[ "$(stat -c %a "$LOG")" = 600 ] || fail "the log $LOG has mode $(stat -c %a "$LOG"), not 600"
grep -q "listening on" "$LOG" || fail "the server logs elsewhere than $LOG: $(cat "$LOG")"
grep -qx 'Umask:	0077' "/proc/$PID/status" || fail "the server runs with $(grep Umask "/proc/$PID/status")"
note "start: the server (process $PID) answers and logs to $LOG"

out=$(init_script status 2>&1) || fail "status of a running server exits $?: $out"
grep -q "running (process $PID)" <<<"$out" || fail "status does not name the running server: $out"

out=$(init_script start 2>&1) || fail "a second start failed: $out"
grep -q "already running" <<<"$out" || fail "a second start does not say the server runs: $out"
[ "$(servers)" = "$PID" ] || fail "after a second start the servers are [$(servers)], not $PID"
! grep -q "another server runs" "$LOG" || fail "a second start tried a second server: $(cat "$LOG")"
note "a second start left the one server alone"

"$APP" add -d Slow -m vellumix -v vellumix:/ >/dev/null || fail "cannot add a printer"
printf '%%PDF-1.4\n%%%%EOF\n' >"$WORK/slow.pdf"
"$APP" submit -d Slow -o document-format=application/pdf "$WORK/slow.pdf" >/dev/null || fail "cannot submit the slow job"
for _ in $(seq 1 100); do [ -s "$WORK/slow-backend.started" ] && break; sleep 0.1; done
[ -s "$WORK/slow-backend.started" ] || fail "the slow job did not start: $(tail -n 20 "$LOG")"
running "$(cat "$WORK/slow-backend.started")" || fail "the slow job's backend is not running"
note "the server is busy with a slow job; stopping it"
out=$(init_script stop 2>&1) || fail "stop failed: $out"
! running "$PID" || fail "the server (process $PID) still runs after stop returned: $out"
[ -z "$(servers)" ] || fail "servers left after stop: $(servers)"
out=$(init_script status 2>&1) && fail "status of a stopped server exits 0: $out"
status=$?
[ "$status" -eq 3 ] || fail "status of a stopped server exits $status, not 3: $out"
grep -q "not running" <<<"$out" || fail "status of a stopped server says: $out"
init_script stop >/dev/null 2>&1 || fail "stopping a stopped server failed"
note "stop returned once the server had gone; status says it is not running"

# The maintainer scripts as dpkg runs them, with update-rc.d and invoke-rc.d
# recording their calls; invoke-rc.d then runs the script as the real one
# does when no policy forbids it.
mkdir "$WORK/stubs"
cat >"$WORK/stubs/update-rc.d" <<STUB
#!/bin/sh
echo "update-rc.d \$*" >>"$WORK/calls"
STUB
cat >"$WORK/stubs/invoke-rc.d" <<STUB
#!/bin/sh
echo "invoke-rc.d \$*" >>"$WORK/calls"
while [ "\${1#--}" != "\$1" ]; do shift; done
exec env VELLUMIX_APP_BACKEND="$WORK/slow-backend" "/etc/init.d/\$1" "\$2"
STUB
chmod 0755 "$WORK/stubs/update-rc.d" "$WORK/stubs/invoke-rc.d"
maintainer() {
  env -i PATH="$WORK/stubs:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin" \
    DPKG_MAINTSCRIPT_PACKAGE=vellumix DPKG_MAINTSCRIPT_NAME="$1" "$WORK/control/$1" "${@:2}"
}
# calls_are CALL...: the calls since the last check, exactly these.
calls_are() {
  local want got
  want=$(printf '%s\n' "$@")
  got=$(cat "$WORK/calls" 2>/dev/null || true)
  rm -f "$WORK/calls"
  [ "$got" = "$want" ] || fail "the calls were [$got], not [$want]"
}

maintainer postinst configure >/dev/null || fail "postinst configure failed"
calls_are "update-rc.d vellumix-printer-app defaults" "invoke-rc.d --skip-systemd-native vellumix-printer-app start"
FIRST=$(servers)
[ -n "$FIRST" ] && "$APP" printers >/dev/null || fail "postinst configure left no server that answers"
maintainer postinst configure 3.0.0 >/dev/null || fail "postinst configure (an upgrade) failed"
calls_are "update-rc.d vellumix-printer-app defaults" "invoke-rc.d --skip-systemd-native vellumix-printer-app restart"
SECOND=$(servers)
[ -n "$SECOND" ] && [ "$SECOND" != "$FIRST" ] || fail "an upgrade did not restart the server ([$FIRST], then [$SECOND])"
! running "$FIRST" || fail "the server before the upgrade still runs"
note "postinst registered the script and started the server; an upgrade restarted it"

maintainer prerm remove >/dev/null || fail "prerm remove failed"
calls_are "invoke-rc.d --skip-systemd-native vellumix-printer-app stop"
! running "$SECOND" || fail "the server still runs after prerm remove"
rm -f "$APP"
maintainer postrm remove >/dev/null || fail "postrm remove failed"
calls_are
# dpkg removes the conffiles before postrm purge.
rm -f "$INIT"
maintainer postrm purge >/dev/null || fail "postrm purge failed"
calls_are "update-rc.d vellumix-printer-app remove"
[ ! -e "$LOG" ] || fail "purge left the log $LOG"
passed "prerm stopped the server through invoke-rc.d; postrm purge unregistered the script"
