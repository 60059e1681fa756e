# shellcheck shell=bash
# A second server that listens "on the network" (sourced after
# app_test_lib.sh): on its own directory $WORK/app2 and on 127.0.0.2, a
# name other than localhost, while nothing leaves the machine. Sets PORT2;
# the server stops at the script's end.
start_network_server() {
  local round candidate
  install -d -m 0700 "$WORK/app2"
  PORT2=
  for round in $(seq 1 20); do
    candidate=$((20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 30000))
    (exec 3<>"/dev/tcp/127.0.0.2/$candidate") 2>/dev/null || { PORT2=$candidate; break; }
  done
  [ -n "$PORT2" ] || fail "no free port on 127.0.0.2"
  VELLUMIX_APP_DIR=$WORK/app2 "$APP" server -o server-port="$PORT2" -o listen-hostname=127.0.0.2 \
    -o web-interface=on -o log-file="$WORK/app2.log" -o log-level=info </dev/null >>"$WORK/server2.out" 2>&1 &
  APP2_PID=$!
  at_exit stop_network_server
  for round in $(seq 1 100); do
    [ -S "$WORK/app2/run/vellumix-printer-app.sock" ] && (exec 3<>"/dev/tcp/127.0.0.2/$PORT2") 2>/dev/null && return 0
    sleep 0.1
  done
  fail "the network server did not start: $(cat "$WORK/server2.out")"
}
stop_network_server() {
  local round
  kill "$APP2_PID" 2>/dev/null || return 0
  for round in $(seq 1 100); do kill -0 "$APP2_PID" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$APP2_PID" 2>/dev/null || true
  wait "$APP2_PID" 2>/dev/null || true
}
