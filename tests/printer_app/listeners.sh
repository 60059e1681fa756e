#!/usr/bin/env bash
# The server's listeners and its one instance per state directory, started
# by hand as an administrator would: both loopback addresses or none, a
# second server on the same state refused, logs on standard error, and a
# normal user's sub-command told that the server needs root.
source "$(dirname "$0")/app_test_lib.sh" "$@"

# tcp_answers ADDRESS PORT: a connection to ADDRESS (127.0.0.1 or ::1) is
# accepted.
TCP_ANSWERS='
  my ($host, $port) = @ARGV;
  my ($family, $addr) = $host =~ /:/ ? (AF_INET6, pack_sockaddr_in6($port, inet_pton(AF_INET6, $host)))
                                     : (AF_INET, pack_sockaddr_in($port, inet_aton($host)));
  socket(my $s, $family, SOCK_STREAM, 0) or exit 2;
  exit(connect($s, $addr) ? 0 : 1);'
tcp_answers() { perl -MSocket=:all -e "$TCP_ANSWERS" "$1" "$2"; }

# hold_port ADDRESS PORT: another program listens there until the test
# ends; HOLDER is its pid.
HOLDER=
hold_port() {
  rm -f "$WORK/held"
  perl -MSocket=:all -e '
    my ($host, $port, $ready) = @ARGV;
    my ($family, $addr) = $host =~ /:/ ? (AF_INET6, pack_sockaddr_in6($port, inet_pton(AF_INET6, $host)))
                                       : (AF_INET, pack_sockaddr_in($port, inet_aton($host)));
    socket(my $s, $family, SOCK_STREAM, 0) or die "socket: $!";
    setsockopt($s, SOL_SOCKET, SO_REUSEADDR, 1);
    setsockopt($s, IPPROTO_IPV6, IPV6_V6ONLY, 1) if $family == AF_INET6;
    bind($s, $addr) or die "bind $host:$port: $!";
    listen($s, 5) or die "listen: $!";
    open(my $f, ">", $ready) or die; close $f;
    sleep 600;' "$1" "$2" "$WORK/held" &
  HOLDER=$!
  for _ in $(seq 1 100); do [ -e "$WORK/held" ] && return 0; sleep 0.05; done
  fail "could not take port $2 on $1 for the test"
}
release_port() { [ -z "$HOLDER" ] || { kill "$HOLDER"; wait "$HOLDER" 2>/dev/null || true; HOLDER=; }; }
at_exit release_port

# free_port: a port that nothing listens on, on either loopback address,
# below the kernel's range for outgoing connections (whose local ports
# would block a bind).
free_port() {
  local p
  for _ in $(seq 1 50); do
    p=$((10000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 22000))
    tcp_answers 127.0.0.1 "$p" || tcp_answers ::1 "$p" || { printf '%s' "$p"; return 0; }
  done
  fail "no free port"
}
ipv6=yes
perl -MSocket=:all -e 'socket(my $s, AF_INET6, SOCK_STREAM, 0) or exit 1;
  bind($s, pack_sockaddr_in6(0, inet_pton(AF_INET6, "::1"))) or exit 1' || ipv6=no

# --- the server started by hand: both addresses, its log on standard error
PORT=$(free_port)
"$APP" server -o server-port="$PORT" -o log-level=info </dev/null >"$WORK/server.stdout" 2>"$WORK/server.stderr" &
APP_PID=$!
for _ in $(seq 1 100); do
  [ -S "$VELLUMIX_APP_DIR/run/vellumix-printer-app.sock" ] && tcp_answers 127.0.0.1 "$PORT" && break
  kill -0 "$APP_PID" 2>/dev/null || break
  sleep 0.1
done
tcp_answers 127.0.0.1 "$PORT" || { cat "$WORK/server.stderr" >&2; fail "the server does not answer on 127.0.0.1:$PORT"; }
if [ "$ipv6" = yes ]; then
  tcp_answers ::1 "$PORT" || fail "the server does not answer on [::1]:$PORT"
else
  grep -q "Not listening on \[::1\]" "$WORK/server.stderr" || fail "no IPv6, and the log does not say so"
  note "this system has no ::1: the server skipped it and said so"
fi
grep -q "Listening for connections on '127.0.0.1:$PORT'" "$WORK/server.stderr" ||
  fail "the log is not on standard error: $(cat "$WORK/server.stderr")"
note "server on 127.0.0.1 and [::1] port $PORT, its log on standard error"

# --- a second server on the same state directory is refused --------------
second=$(free_port)
status=0
timeout 30 "$APP" server -o server-port="$second" </dev/null >"$WORK/second.out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a second server on the same state directory started"
[ "$status" -ne 124 ] || fail "a second server on the same state directory kept running"
grep -q "another server runs on $VELLUMIX_APP_DIR (process $APP_PID)" "$WORK/second.out" ||
  fail "no clear refusal: $(cat "$WORK/second.out")"
tcp_answers 127.0.0.1 "$second" && fail "the refused server listened on $second"
kill -0 "$APP_PID" || fail "the first server ended"
"$APP" printers >/dev/null || fail "the first server no longer answers on its socket"
note "a second server on the same state directory refused: $(head -n 1 "$WORK/second.out")"

# --- a normal user's sub-command: the server needs root --------------------
make_account USER1
status=0
runuser -u "$USER1" -- env VELLUMIX_APP_DIR="$VELLUMIX_APP_DIR" "$APP" printers >"$WORK/user.out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a normal user's sub-command succeeded: $(cat "$WORK/user.out")"
grep -q "only root may use: run \"sudo vellumix-printer-app printers" "$WORK/user.out" ||
  fail "a normal user is not told that the server needs root: $(cat "$WORK/user.out")"
grep -q "not running" "$WORK/user.out" && fail "a normal user is told the server is not running: $(cat "$WORK/user.out")"
note "a normal user's sub-command: $(head -n 1 "$WORK/user.out")"
stop_app

# --- a port taken on one loopback address: the server refuses to start ----
for taken in 127.0.0.1 ::1; do
  [ "$taken" = ::1 ] && [ "$ipv6" = no ] && continue
  PORT=$(free_port)
  hold_port "$taken" "$PORT"
  # The port is really taken there, and free on the other address.
  tcp_answers "$taken" "$PORT" || fail "the port held on $taken does not answer"
  other=127.0.0.1
  [ "$taken" = 127.0.0.1 ] && other=::1
  [ "$other" = ::1 ] && [ "$ipv6" = no ] && other=
  if [ -n "$other" ]; then tcp_answers "$other" "$PORT" && fail "port $PORT is not free on $other"; fi
  shown=$taken
  [ "$taken" = ::1 ] && shown="[::1]"
  status=0
  timeout 30 "$APP" server -o server-port="$PORT" -o log-level=info </dev/null >"$WORK/taken.out" 2>&1 || status=$?
  [ "$status" -ne 0 ] || fail "the server started with $shown:$PORT taken"
  [ "$status" -ne 124 ] || fail "the server kept running with $shown:$PORT taken"
  grep -qF "cannot listen on $shown:$PORT: Address already in use" "$WORK/taken.out" ||
    fail "no clear refusal for $shown:$PORT: $(cat "$WORK/taken.out")"
  grep -q "Listening for connections" "$WORK/taken.out" && fail "the refused server listened: $(cat "$WORK/taken.out")"
  release_port
  note "port $PORT taken on $shown: $(grep 'cannot listen' "$WORK/taken.out")"
done
# --- a system without IPv6 (a network namespace whose loopback has none):
# ::1 is skipped and logged, 127.0.0.1 served ---------------------------------
for tool in unshare nsenter ip; do command -v "$tool" >/dev/null || fail "missing $tool (scripts/lib/deps.sh lists its package)"; done
PORT=$(free_port)
unshare --net bash -c 'ip link set lo up && echo 1 >/proc/sys/net/ipv6/conf/lo/disable_ipv6 && exec "$@"' noipv6 \
  "$APP" server -o server-port="$PORT" -o log-level=info </dev/null >"$WORK/noipv6.out" 2>&1 &
APP_PID=$!
# The socket of the server before may still lie there: wait for this one's log.
for _ in $(seq 1 100); do
  grep -q "Starting system" "$WORK/noipv6.out" && break
  kill -0 "$APP_PID" 2>/dev/null || break
  sleep 0.1
done
grep -q "Starting system" "$WORK/noipv6.out" || fail "no server without IPv6: $(cat "$WORK/noipv6.out")"
in_ns() { nsenter --net="/proc/$APP_PID/ns/net" "$@"; }
# That namespace really has no ::1.
in_ns perl -MSocket=:all -e 'socket(my $s, AF_INET6, SOCK_STREAM, 0) or exit 1;
  exit(bind($s, pack_sockaddr_in6(0, inet_pton(AF_INET6, "::1"))) ? 0 : 1)' && fail "::1 is still there"
grep -q "Not listening on \[::1\]: this system has no such address" "$WORK/noipv6.out" ||
  fail "the missing ::1 is not logged: $(cat "$WORK/noipv6.out")"
in_ns perl -MSocket=:all -e "$TCP_ANSWERS" 127.0.0.1 "$PORT" || fail "without IPv6 nothing answers on 127.0.0.1:$PORT"
note "without IPv6: $(grep -o 'Not listening on .*' "$WORK/noipv6.out"), 127.0.0.1:$PORT served"
stop_app
passed "listeners: all checks passed"
