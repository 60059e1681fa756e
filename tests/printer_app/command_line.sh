#!/usr/bin/env bash
# The command line as users meet it: the sub-commands that need no server
# (drivers, devices, --help, --version) work while the server runs and make
# nothing of a server's; one that needs the server says in one line that
# the server is not running when it is not, and starts none; a normal user
# gets one line: that the sub-command needs sudo.
source "$(dirname "$0")/app_test_lib.sh" "$@"

NAME=$(basename "$APP")
SOCKET=$VELLUMIX_APP_DIR/run/$NAME.sock
printf 'a line to print\n' >"$WORK/docs/note.txt"
chmod 0644 "$WORK/docs/note.txt"

# run_cli OUT COMMAND...: COMMAND's status in RC, its standard output and
# error together in OUT (a run still there after 60 s fails the test).
run_cli() {
  local out=$1
  shift
  RC=0
  timeout 60 "$@" </dev/null >"$out" 2>&1 || RC=$?
  [ "$RC" -ne 124 ] || fail "still running after 60 s: $*"
}

# one_line WHAT OUT MESSAGE: OUT is a single line that holds MESSAGE.
one_line() {
  [ "$(wc -l <"$2")" -eq 1 ] && grep -qF -- "$3" "$2" || fail "$1: not the one line \"$3 ...\": $(cat "$2")"
}

# Every sub-command that talks to the server over the local socket (a
# file alone is a submit).
NEEDS_SERVER=(
  "printers"
  "jobs"
  "status"
  "shutdown"
  "add -d PDF -m vellumix -v vellumix:/"
  "delete -d PDF"
  "modify -d PDF -o media=na_letter_8.5x11in"
  "default -d PDF"
  "options -d PDF"
  "pause -d PDF"
  "resume -d PDF"
  "cancel -d PDF -j 1"
  "submit -d PDF $WORK/docs/note.txt"
  "$WORK/docs/note.txt"
)
# Those that need none: ARGUMENTS|WHAT THEIR OUTPUT HOLDS
NEEDS_NONE=(
  "drivers|vellumix \"Vellumix PDF printer\" \"MFG:Vellumix;"
  "devices|vellumix:/"
  "--help|Usage: $NAME SUB-COMMAND"
  "printers --help|Usage: $NAME SUB-COMMAND"
  "--version|$("$APP" --version)"
)

# no_server_needed WHO [RUNNER...]: each of NEEDS_NONE works (status 0,
# the expected output, nothing on standard error).
no_server_needed() {
  local who=$1 entry args expected
  shift
  for entry in "${NEEDS_NONE[@]}"; do
    args=${entry%%|*} expected=${entry#*|}
    RC=0
    # shellcheck disable=SC2086
    "$@" "$APP" $args </dev/null >"$WORK/none.out" 2>"$WORK/none.err" || RC=$?
    [ "$RC" -eq 0 ] || fail "$who: \"$args\" failed ($RC): $(cat "$WORK/none.out" "$WORK/none.err")"
    grep -qF -- "$expected" "$WORK/none.out" || fail "$who: \"$args\" did not print \"$expected\": $(cat "$WORK/none.out")"
    [ ! -s "$WORK/none.err" ] || fail "$who: \"$args\" complained: $(cat "$WORK/none.err")"
  done
  note "$who: ${#NEEDS_NONE[@]} sub-commands that need no server work"
}

# --- no server running: said in one line, and none is started ------------
[ ! -e "$SOCKET" ] || fail "a socket is there before any server ran"
# Called by name from PATH too: PAPPL then cannot even find itself to start
# a server ("Unable to start server: No such file or directory").
run_cli "$WORK/path.out" env PATH="$(dirname "$APP"):$PATH" "$NAME" printers
[ "$RC" -ne 0 ] || fail "printers (from PATH) succeeded with no server"
one_line "printers (from PATH), no server" "$WORK/path.out" "$NAME: the server is not running (start it with"
for command in "${NEEDS_SERVER[@]}"; do
  # shellcheck disable=SC2086
  run_cli "$WORK/stopped.out" "$APP" $command
  [ "$RC" -ne 0 ] || fail "\"$command\" succeeded with no server: $(cat "$WORK/stopped.out")"
  one_line "\"$command\", no server" "$WORK/stopped.out" "$NAME: the server is not running (start it with"
  [ ! -e "$SOCKET" ] || fail "\"$command\" started a server"
done
note "no server: ${#NEEDS_SERVER[@]} sub-commands say so in one line: $(cat "$WORK/stopped.out")"

# The sub-commands that need no server make nothing of one: no state,
# spool, socket directory or lock in an empty application directory.
install -d -m 0700 "$WORK/empty"
VELLUMIX_APP_DIR=$WORK/empty no_server_needed "root, no server"
[ -z "$(ls -A "$WORK/empty")" ] || fail "a sub-command that needs no server made $(ls -A "$WORK/empty")"

# --- the server running: root ---------------------------------------------
start_app
LOCK=$VELLUMIX_APP_DIR/vellumix-printer-app.lock
[ "$(cat "$LOCK")" = "$APP_PID" ] || fail "the lock does not name the server: $(cat "$LOCK")"
no_server_needed "root, server running"
"$APP" printers >/dev/null || fail "printers fails with the server running"
[ "$(cat "$LOCK")" = "$APP_PID" ] && owns_port "$PORT" "$APP_PID" ||
  fail "the server or its lock changed under the sub-commands: $(cat "$LOCK")"

# --- the server running: a normal user ------------------------------------
make_account USER1
AS_USER=(runuser -u "$USER1" -- env VELLUMIX_APP_DIR="$VELLUMIX_APP_DIR")
for command in "${NEEDS_SERVER[@]}"; do
  # shellcheck disable=SC2086
  run_cli "$WORK/user.out" "${AS_USER[@]}" "$APP" $command
  [ "$RC" -eq 1 ] || fail "a normal user's \"$command\" exited with $RC: $(cat "$WORK/user.out")"
  name=${command%% *}
  [ -f "$name" ] && name=submit
  one_line "a normal user's \"$command\"" "$WORK/user.out" \
    "which only root may use: run \"sudo $NAME $name ...\""
done
note "a normal user, ${#NEEDS_SERVER[@]} sub-commands: $(cat "$WORK/user.out")"
no_server_needed "a normal user, server running" "${AS_USER[@]}"
kill -0 "$APP_PID" && owns_port "$PORT" "$APP_PID" || fail "the server did not survive the normal user's sub-commands"
"$APP" printers >/dev/null || fail "the server no longer answers root"
stop_app || fail "the server did not stop"

# --- no server running: a normal user, no socket directory (the stopped
# service's) ---------------------------------------------------------------
install -d -m 0755 "$WORK/stopped"
for command in printers "submit -d PDF $WORK/docs/note.txt"; do
  # shellcheck disable=SC2086
  run_cli "$WORK/user-stopped.out" runuser -u "$USER1" -- env VELLUMIX_APP_DIR="$WORK/stopped" "$APP" $command
  [ "$RC" -ne 0 ] || fail "a normal user's \"$command\" succeeded with no server"
  one_line "a normal user's \"$command\", no server" "$WORK/user-stopped.out" \
    "$NAME: the server is not running (start it with"
done
[ -z "$(ls -A "$WORK/stopped")" ] || fail "a normal user's sub-command started a server: $(ls -A "$WORK/stopped")"
passed "sub-commands that need no server work beside it; one that needs it says in one line that it is not running or needs sudo"
