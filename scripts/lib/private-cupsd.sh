#!/usr/bin/env bash
# A private CUPS scheduler in a folder of its own, for the try command and
# the scheduler tests. Nothing of the machine's CUPS is read or changed: the
# scheduler has its own ServerRoot, ServerBin, spool, logs and a local
# socket, and listens on no network port unless told to.
#
#   private-cupsd.sh start BASE BACKEND [--bare] [--conf FILE]
#                                       [--listen HOST:PORT]
#                                         (re)creates BASE, installs BACKEND
#                                         as its "vellumix" backend (beside the
#                                         machine's ipp backend), starts the
#                                         scheduler, waits until it answers and
#                                         prints the server (the socket path)
#   private-cupsd.sh stop BASE            stops the scheduler started in BASE
#
# The scheduler has the machine's own filters and MIME tables, as the
# machine's CUPS has them, and the project's filters from data/filter, as
# the package installs them; the backend alone is the given one. With --bare
# it has what the package cups-daemon alone installs: no filter but the
# project's and only the MIME types file, no conversion rules (a CUPS
# without cups-filters).
# With --conf FILE its cupsd.conf is FILE (say the machine's stock
# /etc/cups/cupsd.conf, with its locations and policies) but for where it
# listens, browses and logs; without it every operation is allowed to all.
# With --listen HOST:PORT it listens there too (clients that reach it as
# over the network: no peer credentials, passwords as HTTP Basic).
#
# Client commands reach the scheduler with CUPS_SERVER set to the printed
# server. As root the scheduler runs as usual (children as lp, backends of
# mode 0700 as root); as a normal user it runs everything as that user.
set -euo pipefail

readonly marker=.vellumix-private-cupsd
project_filters=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../data/filter" && pwd)
readonly project_filters
# A network address to listen on besides the socket (--listen).
extra_listen=

die() { echo "private-cupsd: $*" >&2; exit 1; }

# The scheduler only runs a backend that it considers safe: the file and
# its folder root-owned (when it runs as root) and writable by nobody else.
install_backend() {
  local backend=$1 dir=$2
  install -d -m 0755 "$dir"
  install -m 0700 "$backend" "$dir/vellumix"
}

# The machine's filters (none when bare), each a link, and the project's own
# beside them as the package installs it (mode 0755: the scheduler runs it as its user).
# A filter the PPD names must be a file the scheduler considers safe, as a
# backend.
install_filters() {
  local dir=$1 bare=$2 filter
  install -d -m 0755 "$dir"
  if [ -z "$bare" ]; then
    for filter in /usr/lib/cups/filter/*; do
      [ -e "$filter" ] && ln -s "$filter" "$dir/${filter##*/}"
    done
  fi
  install -m 0755 "$project_filters"/* "$dir/"
}

# The scheduler's own socket and logging, then everything else of FILE.
write_given_config() {
  local base=$1 socket=$2 conf=$3
  {
    printf 'Listen %s\n' "$socket" ${extra_listen:+"$extra_listen"}
    printf 'Browsing Off\nLogLevel debug\nMaxLogSize 0\n'
    grep -v -i -E '^[[:space:]]*(Listen|Port|SSLListen|SSLPort|Browsing|BrowseLocalProtocols|LogLevel|MaxLogSize)([[:space:]]|$)' "$conf"
  } >"$base/cupsd.conf"
}

write_config() {
  local base=$1 socket=$2 data=$3 conf=$4
  if [ -n "$conf" ]; then
    write_given_config "$base" "$socket" "$conf"
  else
    cat >"$base/cupsd.conf" <<EOF
Listen $socket
${extra_listen:+Listen $extra_listen}
Browsing Off
WebInterface No
LogLevel debug
MaxLogSize 0
PreserveJobHistory Yes
DefaultPolicy default
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
  fi
  {
    echo "ServerRoot $base"
    echo "ServerBin $base/bin"
    echo "DataDir $data"
    echo "RequestRoot $base/spool"
    echo "TempDir $base/spool/tmp"
    echo "CacheDir $base/cache"
    echo "StateDir $base/state"
    echo "AccessLog $base/log/access_log"
    echo "ErrorLog $base/log/error_log"
    echo "PageLog $base/log/page_log"
    # A test gives the test build of the backend a root of its own; the
    # scheduler passes its backends nothing of its own environment otherwise.
    if [ -n "${VELLUMIX_TEST_ROOT:-}" ]; then
      printf 'SetEnv VELLUMIX_TEST_ROOT %s\n' "$VELLUMIX_TEST_ROOT"
    fi
    if [ "$(id -u)" -eq 0 ]; then
      echo "User lp"
      echo "Group lp"
    fi
  } >"$base/cups-files.conf"
}

# The socket path must fit a socket address (108 bytes); a deep build tree
# gets a short private folder under /tmp for it.
socket_path() {
  local base=$1
  if [ ${#base} -le 90 ]; then
    echo "$base/sock"
  else
    echo "$(mktemp -d /tmp/vellumix-cupsd.XXXXXX)/sock"
  fi
}

# A data folder like /usr/share/cups whose MIME folder holds only the
# types file of cups-daemon: the scheduler then knows no conversion.
bare_data_dir() {
  local data=$1 entry
  install -d -m 0755 "$data" "$data/mime"
  for entry in /usr/share/cups/*; do
    [ "$(basename "$entry")" = mime ] || ln -s "$entry" "$data/$(basename "$entry")"
  done
  ln -s /usr/share/cups/mime/mime.types "$data/mime/mime.types"
}

start() {
  local base=$1 backend=$2 bare=$3 conf=$4
  [ -x "$backend" ] || die "no backend at $backend"
  [ -z "$conf" ] || [ -r "$conf" ] || die "cannot read $conf"
  command -v cupsd >/dev/null || [ -x /usr/sbin/cupsd ] || die "cupsd is missing (package cups-daemon)"
  if [ -e "$base" ]; then
    [ -e "$base/$marker" ] || die "$base exists and is not a private scheduler folder"
    stop "$base" 2>/dev/null || true
    rm -rf "$base"
  fi
  install -d -m 0755 "$base" "$base/bin" "$base/bin/daemon" "$base/log" "$base/ppd" \
    "$base/cache" "$base/state" "$base/spool"
  install -d -m 0710 "$base/spool/tmp"
  touch "$base/$marker"
  install_backend "$backend" "$base/bin/backend"
  # The scheduler starts backends through cups-exec; device discovery needs
  # cups-deviced (package cups). The filters are the machine's (packages
  # cups-filters and cups-core-drivers), which the job's document passes
  # on its way to the backend exactly as on the machine's own CUPS.
  ln -s /usr/lib/cups/daemon/cups-exec "$base/bin/daemon/cups-exec"
  # The machine's ipp backend too, for queues that print to an IPP printer
  # (the printer application's tests make one with lpadmin -m everywhere).
  if [ -x /usr/lib/cups/backend/ipp ]; then
    ln -s /usr/lib/cups/backend/ipp "$base/bin/backend/ipp"
  fi
  # The web interface's programs, for a configuration that turns it on.
  if [ -d /usr/lib/cups/cgi-bin ]; then
    ln -s /usr/lib/cups/cgi-bin "$base/bin/cgi-bin"
  fi
  if [ -x /usr/lib/cups/daemon/cups-deviced ]; then
    ln -s /usr/lib/cups/daemon/cups-deviced "$base/bin/daemon/cups-deviced"
  fi
  local data=/usr/share/cups
  if [ -n "$bare" ]; then
    data=$base/data
    bare_data_dir "$data"
  fi
  install_filters "$base/bin/filter" "$bare"
  if [ "$(id -u)" -eq 0 ]; then
    chgrp lp "$base/spool" "$base/spool/tmp" "$base/cache"
    chmod 0770 "$base/cache"
  fi
  chmod 0710 "$base/spool"

  local socket
  socket=$(socket_path "$base")
  echo "$socket" >"$base/server"
  write_config "$base" "$socket" "$data" "$conf"
  local cupsd=/usr/sbin/cupsd
  "$cupsd" -t -c "$base/cupsd.conf" -s "$base/cups-files.conf" >"$base/log/check" 2>&1 ||
    die "configuration refused: $(cat "$base/log/check")"
  "$cupsd" -f -c "$base/cupsd.conf" -s "$base/cups-files.conf" </dev/null >>"$base/log/cupsd.out" 2>&1 &
  echo $! >"$base/cupsd.pid"

  # Wait until the scheduler answers (or has died); bounded, not a timing
  # assumption: a slow machine simply takes more of the rounds.
  local pid round
  pid=$(cat "$base/cupsd.pid")
  for round in $(seq 1 300); do
    if CUPS_SERVER=$socket lpstat -r 2>/dev/null | grep -q 'is running'; then
      echo "$socket"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "private-cupsd: the scheduler did not come up; its log:" >&2
  tail -n 30 "$base/log/error_log" "$base/log/cupsd.out" >&2 2>/dev/null || true
  stop "$base" || true
  return 1
}

stop() {
  local base=$1 pid round socket
  [ -e "$base/$marker" ] || die "$base is not a private scheduler folder"
  [ -f "$base/cupsd.pid" ] || return 0
  pid=$(cat "$base/cupsd.pid")
  rm -f "$base/cupsd.pid"
  # Only the scheduler that this folder started, checked by its command line.
  if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "-c $base/cupsd.conf"; then
    kill -TERM "$pid" 2>/dev/null || true
    for round in $(seq 1 300); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
  fi
  socket=$(cat "$base/server" 2>/dev/null || true)
  case "$socket" in
    /tmp/vellumix-cupsd.*/sock) rm -rf "$(dirname "$socket")" ;;
  esac
  return 0
}

case "${1:-}" in
  start)
    [ $# -ge 3 ] || die "usage: $0 start BASE BACKEND [--bare] [--conf FILE] [--listen HOST:PORT]"
    base=$(realpath -m "$2") backend=$(realpath "$3") bare= conf=
    shift 3
    while [ $# -gt 0 ]; do
      case "$1" in
        --bare) bare=bare; shift ;;
        --conf) [ $# -ge 2 ] || die "--conf needs a file"; conf=$(realpath "$2"); shift 2 ;;
        --listen) [ $# -ge 2 ] || die "--listen needs HOST:PORT"; extra_listen=$2; shift 2 ;;
        *) die "usage: $0 start BASE BACKEND [--bare] [--conf FILE] [--listen HOST:PORT]" ;;
      esac
    done
    start "$base" "$backend" "$bare" "$conf" ;;
  stop) [ $# -eq 2 ] || die "usage: $0 stop BASE"; stop "$(realpath -m "$2")" ;;
  *) die "usage: $0 start BASE BACKEND [--bare] [--conf FILE] [--listen HOST:PORT] | stop BASE" ;;
esac
