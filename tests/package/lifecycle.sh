#!/usr/bin/env bash
# The package's maintainer scripts against running printer applications,
# in a mount namespace of their own (fresh /var/lib, /var/spool, /run and
# /usr/sbin), so that the machine's own files and services are never
# touched: removal stops the server on the default state directory (and
# returns only once it has gone, even while a job outlasts every shutdown
# wait) and leaves a server with a directory of its own running; purge
# removes the application's state and keeps the users' PDFs and other
# packages' state.
#
#   lifecycle.sh CPACK BINARY_DIR DEB_FILE_NAME
set -euo pipefail
source "$(dirname "$0")/package_lib.sh"

if [ "${1:-}" != --inside ]; then
  CPACK=$1 BINARY_DIR=$2 DEB=$3
  [ "$(id -u)" -eq 0 ] || skip "maintainer scripts run as root (and the test needs a mount namespace)"
  command -v unshare >/dev/null || fail "no unshare (package util-linux)"
  WORK=$(mktemp -d /tmp/vxlife.XXXXXX)
  at_exit rm -rf "$WORK"
  unpack_package "$CPACK" "$BINARY_DIR" "$DEB" "$WORK"
  for script in prerm postrm; do [ -x "$WORK/control/$script" ] || fail "the package has no $script"; done
  # A process namespace too: a script that killed by name could reach no
  # process of the machine.
  unshare --mount --propagation private --pid --fork --mount-proc bash "$0" --inside "$WORK" || exit
  passed "package lifecycle: all checks passed"
  exit 0
fi

WORK=$2
for d in /var/lib /var/spool /run /usr/sbin; do mount -t tmpfs -o mode=0755 vxlife "$d"; done
install -m 0755 "$WORK/root/usr/sbin/vellumix-printer-app" /usr/sbin/vellumix-printer-app
APP=/usr/sbin/vellumix-printer-app
# What purge must keep: a user's PDF and another package's state.
install -d -m 0700 /var/spool/vellumix/alice /var/lib/otherpkg
printf '%%PDF-1.4\n%%%%EOF\n' >/var/spool/vellumix/alice/report.pdf
echo keep >/var/lib/otherpkg/state
install -d -m 0700 "$WORK/other"

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
pick_port() {
  local p
  for _ in $(seq 1 50); do
    p=$((10000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 22000))
    port_free "$p" && { printf '%s' "$p"; return 0; }
  done
  fail "no free port"
}
# start_server PIDVAR SOCKET [VAR=VALUE...]: the packaged program as a
# server, with only the environment given.
start_server() {
  local var=$1 socket=$2
  shift 2
  env -i PATH=/usr/sbin:/usr/bin:/bin "$@" "$APP" server -o server-port="$(pick_port)" -o log-level=info \
    </dev/null >>"$WORK/servers.log" 2>&1 &
  printf -v "$var" '%s' "$!"
  for _ in $(seq 1 100); do [ -S "$socket" ] && return 0; sleep 0.1; done
  cat "$WORK/servers.log" >&2
  fail "a server did not start"
}
OTHER=
DEFAULT=
stop_servers() {
  set +e
  for pid in $DEFAULT $OTHER; do kill -0 "$pid" 2>/dev/null && kill "$pid"; done
  for pid in $DEFAULT $OTHER; do wait "$pid" 2>/dev/null; done
}
at_exit stop_servers
# The default server's jobs run a backend that takes longer than any
# shutdown waits for its jobs (PAPPL's minute, and the "shutdown"
# sub-command's): prerm must still wait until the server has gone.
cat >"$WORK/slow-backend" <<'SLOW'
#!/bin/sh
: >"${0%/*}/slow-backend.started"
exec sleep 150
SLOW
chmod 0755 "$WORK/slow-backend"
start_server DEFAULT /run/vellumix-printer-app/vellumix-printer-app.sock VELLUMIX_APP_BACKEND="$WORK/slow-backend"
start_server OTHER "$WORK/other/run/vellumix-printer-app.sock" VELLUMIX_APP_DIR="$WORK/other"
[ -d /var/lib/vellumix-printer-app ] || fail "the default server made no state directory"
note "two servers running: the default one (process $DEFAULT) and one on $WORK/other (process $OTHER)"

# dpkg runs the scripts with a plain environment.
maintainer() {
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin DPKG_MAINTSCRIPT_PACKAGE=vellumix \
    DPKG_MAINTSCRIPT_NAME="$1" "$WORK/control/$1" "${@:2}"
}
"$APP" add -d Slow -m vellumix -v vellumix:/ >/dev/null || fail "cannot add a printer to the default server"
printf '%%PDF-1.4\n%%%%EOF\n' >"$WORK/slow.pdf"
"$APP" submit -d Slow -o document-format=application/pdf "$WORK/slow.pdf" >/dev/null || fail "cannot submit the slow job"
for _ in $(seq 1 100); do [ -e "$WORK/slow-backend.started" ] && break; sleep 0.1; done
[ -e "$WORK/slow-backend.started" ] || fail "the slow job did not start: $("$APP" jobs -d Slow 2>&1; tail -n 20 "$WORK/servers.log")"
note "the default server is busy with a slow job"
maintainer prerm remove || fail "prerm remove failed"
# Once prerm returns, the server on the default state has exited (it may
# still wait, a zombie, for this shell to collect its status).
running "$DEFAULT" && fail "the default server still runs after prerm remove"
wait "$DEFAULT" 2>/dev/null || true
DEFAULT=
running "$OTHER" || fail "prerm stopped the server with a directory of its own"
VELLUMIX_APP_DIR="$WORK/other" "$APP" printers >/dev/null || fail "the other server no longer answers"
note "prerm remove stopped the default server and left the other one running"

rm -f "$APP"
maintainer postrm remove || fail "postrm remove failed"
[ -d /var/lib/vellumix-printer-app ] || fail "remove (without purge) dropped the state"
maintainer postrm purge || fail "postrm purge failed"
[ ! -e /var/lib/vellumix-printer-app ] || fail "purge left /var/lib/vellumix-printer-app"
[ ! -e /run/vellumix-printer-app ] || fail "purge left /run/vellumix-printer-app"
[ -f /var/spool/vellumix/alice/report.pdf ] || fail "purge removed a user's PDF"
[ "$(cat /var/lib/otherpkg/state)" = keep ] || fail "purge touched another package's state"
passed "postrm purge removed the state and kept the user's PDF"
