#!/usr/bin/env bash
# The saved state across crashes. A state file PAPPL would stop reading at
# a job without a format still gives every later job; an empty one is set
# aside and never loaded; and SIGKILL at random moments while jobs run
# always leaves a state that brings the printer back, with no document of
# a job that will not print left in the spool; saves on a full file system
# leave the state saved before. Two untitled jobs make two PDFs.
source "$(dirname "$0")/app_test_lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)

STATE=$VELLUMIX_APP_DIR/vellumix-printer-app.state
SPOOL=$VELLUMIX_APP_DIR/spool
make_account USER1
make_documents
start_app -o log-level=info
add_printer PDF
sed 's/\$status/successful-ok/g' "$HERE/print-job.test" >"$WORK/print-job.test"
print() {  # print NAME KIND FORMAT (the port changes with every start)
  local printer_uri
  printer_uri=$(uri PDF "$USER1" "$USER1_PASSWORD")
  ipptool -t -T 30 -d requesting="$USER1" -d jobname="$1" -d format="$3" -f "$WORK/docs/sample.$2" \
    "$printer_uri" "$WORK/print-job.test" >/dev/null 2>&1 </dev/null
}
for i in 1 2 3; do print "first-$i" pdf application/pdf || fail "job first-$i refused"; done
# Two jobs without a job-name: PAPPL names both "Untitled"; each still
# makes a PDF of its own.
grep -v 'job-name' "$WORK/print-job.test" >"$WORK/untitled.test"
for i in 1 2; do
  ipptool -t -T 30 -d requesting="$USER1" -d format=application/pdf -f "$WORK/docs/sample.pdf" \
    "$(uri PDF "$USER1" "$USER1_PASSWORD")" "$WORK/untitled.test" >/dev/null 2>&1 </dev/null || fail "untitled job $i refused"
done
wait_idle PDF || fail "the first jobs did not end"
untitled=$(find "$WORK/out/$USER1" -maxdepth 1 -name 'PDF-job*.pdf' -type f | wc -l)
[ "$untitled" -eq 2 ] || fail "two untitled jobs made $untitled PDFs of their own: $(ls "$WORK/out/$USER1")"
stop_app
[ -s "$STATE" ] || fail "no state saved"

# 1. A job entry without a format in the middle of the saved jobs.
line=$(grep -n '^Job ' "$STATE" | sed -n 2p | cut -d: -f1)
[ -n "$line" ] || fail "the state file lists fewer than 2 jobs"
sed -i "${line}s/ format=\"[^\"]*\"//" "$STATE"
sed -n "${line}p" "$STATE" | grep -q 'format=' && fail "could not remove the format of a job entry"
start_app -o log-level=info
"$APP" jobs -d PDF >"$ARTIFACTS/jobs-after-bad-entry.txt" 2>&1 || true
jobs=$(grep -c ' completed ' "$ARTIFACTS/jobs-after-bad-entry.txt" || true)
[ "$jobs" -eq 4 ] || fail "after a job entry without a format $jobs jobs were loaded, not the 4 others: $(cat "$ARTIFACTS/jobs-after-bad-entry.txt")"
grep -q 'without format; dropped' "$WORK/app.log" || fail "the dropped job entry was not logged"
stop_app

# 1b. A job saved as waiting whose attributes file is gone: PAPPL's save
# removes a finished job's attributes file before the new state replaces
# the old one, so a kill in between leaves the old state's waiting job
# with nothing to print it from. It must end, not wait for ever.
line=$(grep -n '^Job ' "$STATE" | sed -n 1p | cut -d: -f1)
id=$(sed -n "${line}p" "$STATE" | sed 's/.* id="\([0-9]*\)".*/\1/')
sed -i "${line}s/ state=\"[0-9]*\"/ state=\"3\"/" "$STATE"
sed -n "${line}p" "$STATE" | grep -q ' state="3"' || fail "could not make job $id a waiting one"
ls "$SPOOL"/p*j*"$id"-*.ipp >/dev/null 2>&1 && fail "job $id still has an attributes file"
start_app -o log-level=info
wait_idle PDF || fail "a waiting job without its attributes file never ended: $("$APP" jobs -d PDF 2>&1)"
stop_app

# 2. An empty state file: set aside, logged, not loaded.
: >"$STATE"
start_app -o log-level=info
grep -q "State file .* not loaded, it is empty; set aside as" "$WORK/app.log" || fail "the empty state file was not reported"
ls "$STATE".broken-* >/dev/null 2>&1 || fail "the empty state file was not set aside"
add_printer PDF
stop_app

# 3. SIGKILL at random moments while jobs arrive and print.
kinds=(pdf jpg pwg)
formats=(application/pdf image/jpeg image/pwg-raster)
hit=0
for round in 1 2 3 4 5; do
  start_app -o log-level=info
  "$APP" printers 2>/dev/null | grep -qx PDF || fail "round $round: the printer is gone after a kill: $("$APP" printers 2>&1)"
  for c in 1 2 3; do
    (for i in 1 2 3 4 5 6; do
      k=$(((c + i) % 3))
      print "kill-$round-$c-$i" "${kinds[$k]}" "${formats[$k]}" || true
    done) &
  done
  # A random moment once jobs are on their way.
  for wait_round in $(seq 1 100); do
    [ -n "$(find "$SPOOL" -maxdepth 1 -type f -name 'p*' | head -n 1)" ] && break
    sleep 0.1
  done
  sleep "$(awk -v r="$RANDOM" 'BEGIN {printf "%.2f", (r % 60) / 100}')"
  in_spool=$(find "$SPOOL" -maxdepth 1 -type f | wc -l)
  kill -KILL "$APP_PID"
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=
  wait
  note "round $round: killed with $in_spool files in the spool"
  hit=$((hit + in_spool))
  [ -s "$STATE" ] || fail "round $round: the state file is empty after SIGKILL"
  grep -q '^<Printer ' "$STATE" || fail "round $round: the state file has no printer after SIGKILL"
done
# The kills must have hit jobs on their way, or nothing was shown.
[ "$hit" -gt 0 ] || fail "no kill came while a document was in the spool"
start_app -o log-level=info
"$APP" printers 2>/dev/null | grep -qx PDF || fail "the printer is gone after the kills"
wait_idle PDF || fail "jobs left from before the kills did not end"
# What is left in the spool belongs to a job that will still print: none now.
left=$(spool_left "$SPOOL" -maxdepth 1 -type f \( -name 'p*j*-*' -o -name 'vellumix-*' \))
[ -z "$left" ] || fail "documents of jobs that will not print stayed in the spool: $left"
"$APP" jobs -d PDF >"$ARTIFACTS/jobs-after-kills.txt" 2>&1 || true
note "state: $(grep -c 'Removed .*: no job will print it' "$WORK/app.log" || true) unprintable documents removed at start-up, $(grep -c 'was being delivered when the application stopped' "$WORK/app.log" || true) interrupted jobs kept as aborted"
stop_app

# 4. Saves while the file system under the state is full: the state saved
# before stays whole and loads.
export VELLUMIX_APP_DIR=$WORK/small
STATE=$VELLUMIX_APP_DIR/vellumix-printer-app.state
install -d -m 0700 "$VELLUMIX_APP_DIR"
mount -t tmpfs -o size=512k,mode=0700 vxstate "$VELLUMIX_APP_DIR" || fail "cannot mount a small tmpfs for the state"
# The server runs on that file system: it stops first.
unmount_small() { stop_app; umount -l "$WORK/small"; }
at_exit unmount_small
start_app -o log-level=info
add_printer PDF
stop_app
cp "$STATE" "$WORK/state.before"
start_app -o log-level=info
logged=$(wc -l <"$WORK/app.log")
dd if=/dev/zero of="$VELLUMIX_APP_DIR/filler" bs=4k 2>/dev/null && fail "the small file system did not fill up"
[ "$(stat -f -c %a "$VELLUMIX_APP_DIR")" -eq 0 ] || fail "the state's file system still has room"
# Each new printer is a save of a larger state.
for i in $(seq 1 12); do add_printer "More$i"; done
stop_app
rm -f "$VELLUMIX_APP_DIR/filler"
cmp -s "$STATE" "$WORK/state.before" || fail "a save on the full file system changed the saved state: $(head -c 300 "$STATE")"
grep -q 'Saving system state' <(tail -n +$((logged + 1)) "$WORK/app.log") || fail "no save ran while the file system was full"
start_app -o log-level=info
[ "$("$APP" printers 2>&1)" = PDF ] || fail "the state saved before the file system filled did not load: $("$APP" printers 2>&1)"
passed "state: the state survived every kill and a full file system"
