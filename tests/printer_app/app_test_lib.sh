# Shared set-up of the printer application tests (sourced): a private
# application directory, a free loopback port, a PAM test account with a
# password, a test root of the test's own (the backend's test build reads
# its configuration there) pointing into the test's folder, and clean-up of
# all of it on exit. Nothing is shared with a test running beside it.
# Checks, clean-up steps and the end of a script: tests/common/test_lib.sh.
#
#   APP=... BACKEND=... ARTIFACTS=... (from the arguments; the third, the
#   build tree's shared test root, is no longer used)
set -euo pipefail

APP=$1 BACKEND=$2 ARTIFACTS=$4
SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=tests/common/test_lib.sh
source "$SRC/tests/common/test_lib.sh"

[ "$(id -u)" -eq 0 ] || skip "the printer application runs as root, delivers as real accounts and checks passwords with PAM"
mkdir -p "$ARTIFACTS"
for tool in ipptool useradd chpasswd runuser gs ss; do
  command -v "$tool" >/dev/null || fail "missing $tool (scripts/lib/deps.sh lists its package)"
done

# A short folder: the local socket's path must fit a socket address.
WORK=$(mktemp -d /tmp/vxapp.XXXXXX)
ACCOUNTS=()
APP_PID=
remove_work() {
  stop_app
  for a in "${ACCOUNTS[@]}"; do account_db userdel "$a" >/dev/null 2>&1 || flag_failure "cannot remove the account $a"; done
  [ -f "$WORK/app.log" ] && cp "$WORK/app.log" "$ARTIFACTS/app.log"
  rm -rf "$WORK"
}
at_exit remove_work
chmod 0755 "$WORK"
for d in out spool log docs; do install -d -m 0755 "$WORK/$d"; done
install -d -m 1777 "$WORK/tmp"
install -d -m 0700 "$WORK/app"
export VELLUMIX_APP_DIR=$WORK/app VELLUMIX_APP_BACKEND=$BACKEND

# The application's test build passes VELLUMIX_TEST_ROOT on to the backend.
TEST_ROOT=$WORK/root
export VELLUMIX_TEST_ROOT=$TEST_ROOT
CONF=$TEST_ROOT/etc/cups/vellumix.conf
install -d -m 0755 "$TEST_ROOT" "$TEST_ROOT/etc" "$TEST_ROOT/etc/cups"
printf 'Out %s\nAnonDirName %s\nSpool %s\nLog %s\nGSTmp %s\nGhostScript /usr/bin/gs\nLogType 7\n' \
  "$WORK/out/\${USER}" "$WORK/out/ANONYMOUS" "$WORK/spool/SPOOL" "$WORK/log" "$WORK/tmp" >"$CONF"


# request URL OPERATION [options]: one IPP request sent as ipptool cannot,
# with credentials in the first request or a document streamed in chunks
# (ipp_request.py lists the options).
request() { /usr/bin/python3 "$SRC/tests/printer_app/ipp_request.py" "$@"; }

# make_account VAR: a new account (name unique to the run) with a random
# password; sets VAR and VAR_PASSWORD.
# account_db COMMAND...: runs a command that changes the user database. Tests
# that run side by side change it at the same moment, and the shadow tools
# give up at once when another holds its lock: such a refusal is waited
# out (for at most 30 s); any other failure is reported.
account_db() {
  local round
  for round in $(seq 1 300); do
    "$@" 2>"$WORK/account_db.err" && return 0
    grep -qi 'lock' "$WORK/account_db.err" || break
    sleep 0.1
  done
  cat "$WORK/account_db.err" >&2
  return 1
}
set_password() { printf '%s:%s\n' "$1" "$2" | chpasswd; }

make_account() {
  local var=$1 name password
  name=vxpa$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')
  password=Pw-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')
  account_db useradd -M -N -g users -c "vellumix printer app test account" -d /nonexistent -s /usr/sbin/nologin \
    "$name" || fail "cannot create the test account $name"
  ACCOUNTS+=("$name")
  account_db set_password "$name" "$password" || fail "cannot set the password of $name"
  printf -v "$var" '%s' "$name"
  printf -v "${var}_PASSWORD" '%s' "$password"
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# owns_port PORT PID: the listener on 127.0.0.1:PORT is process PID's.
# PAPPL 1.3.1 keeps running on [::1] alone when another process holds
# 127.0.0.1:PORT, so a server that came up is not yet one on its port.
owns_port() { ss -Hltnp "sport = :$1" 2>/dev/null | grep -F "127.0.0.1:$1 " | grep -qF "pid=$2,"; }
# owns_port_other PORT: another process listens on 127.0.0.1:PORT.
owns_port_other() { ss -Hltn "sport = :$1" 2>/dev/null | grep -qF "127.0.0.1:$1 "; }

# random_port: a loopback port that nothing listens on now, below the
# kernel's range for outgoing connections: a client's connection on ::1 or
# 127.0.0.1 with that local port would keep a server from listening there.
random_port() {
  local low port round
  read -r low _ </proc/sys/net/ipv4/ip_local_port_range
  for round in $(seq 1 100); do
    port=$((10000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % (low - 10000)))
    port_in_use "$port" || { echo "$port"; return 0; }
  done
  return 1
}

# start_app [-o name=value ...]: the server on a free loopback port, read
# back as this server's own; PORT.
start_app() {
  local tries round before
  for tries in $(seq 1 20); do
    PORT=$(random_port) || break
    touch "$WORK/server.out"
    before=$(stat -c %s "$WORK/server.out")
    "$APP" server -o server-port="$PORT" -o log-file="$WORK/app.log" -o log-level=debug "$@" \
      </dev/null >>"$WORK/server.out" 2>&1 &
    APP_PID=$!
    for round in $(seq 1 100); do
      if [ -S "$VELLUMIX_APP_DIR/run/vellumix-printer-app.sock" ] && port_in_use "$PORT"; then
        owns_port "$PORT" "$APP_PID" && return 0
        break  # another test's server took the port first: another one
      fi
      kill -0 "$APP_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
    APP_PID=
    # A server that refused to start for any other reason than a port that
    # another test took in the meantime is this test's failure.
    if ! tail -c +$((before + 1)) "$WORK/server.out" | grep -q 'Address already in use' && ! owns_port_other "$PORT"; then
      break
    fi
  done
  cat "$WORK/server.out" >&2
  fail "the printer application did not start"
}

# start_at ADDRESS [-o name=value ...]: the server, once it answers at
# ADDRESS:PORT, for a test in a network namespace of its own, which holds no
# other server: any port is free (PORT, drawn at the first start and kept).
start_at() {
  local address=$1
  shift
  [ -n "${PORT:-}" ] || PORT=$((10000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 20000))
  "$APP" server -o server-port="$PORT" -o log-file="$WORK/app.log" -o log-level=debug "$@" \
    </dev/null >>"$WORK/server.out" 2>&1 &
  APP_PID=$!
  for _ in $(seq 1 100); do
    [ -S "$VELLUMIX_APP_DIR/run/vellumix-printer-app.sock" ] && (exec 3<>"/dev/tcp/$address/$PORT") 2>/dev/null &&
      return 0
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  cat "$WORK/server.out" >&2
  fail "no server answering at $address:$PORT ($*)"
}

# stop_app: "shutdown" returns once the server has exited, which takes a
# second or two; a server still there after 20 s is killed and fails the
# test (the bound only ends a stuck run, it is no timing check).
stop_app() {
  [ -n "$APP_PID" ] || return 0
  local pid=$APP_PID round gone=
  APP_PID=
  "$APP" shutdown >>"$WORK/shutdown.out" 2>&1 &
  # Gone, or a zombie that this shell has not reaped yet.
  for round in $(seq 1 200); do
    if ! kill -0 "$pid" 2>/dev/null || [ "$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)" = Z ]; then
      gone=1
      break
    fi
    sleep 0.1
  done
  if [ -z "$gone" ]; then
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    wait
    flag_failure "the server did not exit within 20 s of the shutdown request: $(cat "$WORK/shutdown.out")"
    [ -f "$WORK/app.log" ] && tail -n 20 "$WORK/app.log" >&2
    return 1
  fi
  wait "$pid" 2>/dev/null
  # The sub-command returns after the server: its status tells whether it
  # saw the server go.
  wait $! || { flag_failure "shutdown failed: $(cat "$WORK/shutdown.out")"; return 1; }
  return 0
}

# make_admin_group ACCOUNT: a new group (name in $admins) with ACCOUNT in
# it, removed at exit.
admins=
make_admin_group() {
  admins=vxpg$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')
  account_db groupadd "$admins" || fail "cannot create the group $admins"
  at_exit remove_admin_group
  account_db usermod -a -G "$admins" "$1" || fail "cannot add $1 to the group $admins"
}
remove_admin_group() { account_db groupdel "$admins" || flag_failure "cannot remove the group $admins"; }

add_printer() {
  "$APP" add -d "$1" -m vellumix -v "${2:-vellumix:/}" || fail "cannot add printer $1"
}

# The URI of a printer, with credentials when given: uri NAME [USER PASSWORD]
uri() {
  if [ $# -ge 3 ]; then
    printf 'ipp://%s:%s@localhost:%s/ipp/print/%s' "$2" "$3" "$PORT" "$1"
  else
    printf 'ipp://localhost:%s/ipp/print/%s' "$PORT" "$1"
  fi
}

# wait_for_pdfs DIR COUNT: until DIR holds COUNT PDF files (bounded).
wait_for_pdfs() {
  local round n
  for round in $(seq 1 600); do
    n=$(find "$1" -maxdepth 1 -name '*.pdf' -type f 2>/dev/null | wc -l || true)
    [ "$n" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

# set_history_limit N: the saved state's completed-job limit of every
# printer becomes N (the server stopped; it takes it at its next start).
set_history_limit() {
  local state=$VELLUMIX_APP_DIR/vellumix-printer-app.state
  sed -i "s/^MaxCompletedJobs .*/MaxCompletedJobs $1/" "$state"
  grep -q "^MaxCompletedJobs $1\$" "$state" || fail "cannot set the printers' history limit to $1 in $state"
}

# spool_left FIND-ARGUMENTS...: the files find still lists once the
# application's once-a-second sweep of ended jobs' files had its turns
# (bounded: 3 s); nothing when they went.
spool_left() {
  local round left
  for round in $(seq 1 30); do
    left=$(find "$@" 2>/dev/null | head -n 5 || true)
    [ -z "$left" ] && break
    sleep 0.1
  done
  printf '%s' "$left"
}

# wait_idle: until the application has no unfinished job (bounded).
wait_idle() {  # wait_idle PRINTER
  local round
  for round in $(seq 1 1200); do
    [ -z "$("$APP" jobs -d "$1" 2>/dev/null | grep -v -e ' completed ' -e ' canceled ' -e ' aborted ' || true)" ] && return 0
    sleep 0.1
  done
  return 1
}

# expect_job_message URI JOB TEXT: the job's job-state-message, as a
# client with the printer URI URI reads it, is TEXT (ipptool's output in
# $ARTIFACTS/ipptool.txt).
expect_job_message() {
  cat >"$WORK/message.test" <<TEST
{
  NAME "The job's message"
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR integer job-id $2
  STATUS successful-ok
  EXPECT job-state-message WITH-VALUE "$3"
}
TEST
  ipptool -t "$1" "$WORK/message.test" >>"$ARTIFACTS/ipptool.txt" 2>&1
}

# Documents made by other programs: Ghostscript and ImageMagick.
make_documents() {
  cp "$SRC/data/sample.ps" "$WORK/docs/sample.ps"
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$WORK/docs/sample.pdf" "$SRC/data/sample.ps"
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -r300 -sOutputFile="$WORK/docs/sample.pwg" \
    "$SRC/data/sample.ps" >>"$WORK/gs.log" 2>&1
  if command -v convert >/dev/null; then
    convert -size 600x400 gradient:red-blue "$WORK/docs/sample.jpg"
  else
    fail "missing convert (package imagemagick)"
  fi
  printf 'Plain text line one\nline two\n' >"$WORK/docs/sample.txt"
}
