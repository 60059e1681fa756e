#!/usr/bin/env bash
# A long-lived application stays in proportion to what changes: the state
# is saved at most about once a second however many jobs complete, and
# still whole at shutdown; the completed-job history stays within the
# printer's limit, both as saved and while jobs complete, and a job dropped
# from it leaves no file behind.
source "$(dirname "$0")/app_test_lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)

STATE=$VELLUMIX_APP_DIR/vellumix-printer-app.state
SPOOL=$VELLUMIX_APP_DIR/spool
make_account USER1
make_documents
sed 's/\$status/successful-ok/g' "$HERE/print-job.test" >"$WORK/print-job.test"
print() {  # print NAME (the port changes with every start)
  ipptool -t -T 30 -d requesting="$USER1" -d jobname="$1" -d format=application/pdf -f "$WORK/docs/sample.pdf" \
    "$(uri PDF "$USER1" "$USER1_PASSWORD")" "$WORK/print-job.test" >/dev/null 2>&1 </dev/null
}
# The ids of the printer's jobs, one a line.
job_ids() { "$APP" jobs -d PDF 2>/dev/null | awk '{print $1}' | sort -n | tr '\n' ' '; }
log_lines() { wc -l <"$WORK/app.log"; }
saves_since() { tail -n +$(($1 + 1)) "$WORK/app.log" | grep -c 'Saving system state' || true; }

start_app -o log-level=info
add_printer PDF

# 1. Thirty jobs from three clients at once: each job changes the state
# several times, and every change was a save of the whole state.
logged=$(log_lines)
started=$(date +%s%N)
clients=()
for c in 1 2 3; do
  (for i in $(seq 1 10); do print "save-$c-$i" || flag_failure "job save-$c-$i refused"; done) &
  clients+=($!)
done
wait "${clients[@]}"
wait_idle PDF || fail "the jobs did not end: $("$APP" jobs -d PDF 2>&1)"
# Saves come at most a second apart: the jobs' changes are saved within a
# second or two of their end (bounded wait), and the count covers that too.
for round in $(seq 1 50); do
  [ "$(saves_since "$logged")" -ge 1 ] && break
  sleep 0.1
done
ended=$(date +%s%N)
saves=$(saves_since "$logged")
seconds=$(((ended - started + 999999999) / 1000000000))
note "30 jobs in ${seconds} s: $saves saves of the state"
# The jobs changed the state: it was saved meanwhile, but at most once a
# second, and once more for the changes of the last.
[ "$saves" -ge 1 ] || flag_failure "no save of the state ran within 5 s of 30 completed jobs"
[ "$saves" -le $((seconds + 1)) ] ||
  flag_failure "30 jobs in $seconds s made $saves saves of the state, more than one a second"
# The last changes are saved at shutdown whenever they came.
stop_app
done_jobs=$(grep -c '^Job .*name="save-[0-9]*-[0-9]*".* state="9"' "$STATE" || true)
[ "$done_jobs" -eq 30 ] || flag_failure "the state saved at shutdown shows $done_jobs of the 30 jobs completed"

# 2. A saved history longer than the printer's limit, of jobs completed an
# hour ago: only the newest within the limit are loaded.
saved=$(grep -c '^Job ' "$STATE" || true)
[ "$saved" -gt 4 ] || fail "the state lists $saved jobs, not more than the limit of 4 about to be set"
set_history_limit 4
hour_ago=$(($(date +%s) - 3600))
sed -i -E "s/ completed=\"[0-9]+\"/ completed=\"$hour_ago\"/" "$STATE"
newest=$(grep '^Job ' "$STATE" | sed 's/.* id="\([0-9]*\)".*/\1/' | sort -n | tail -n 4 | tr '\n' ' ')
start_app -o log-level=info
[ "$(job_ids)" = "$newest" ] ||
  flag_failure "with a limit of 4 the saved history of $saved jobs loaded as jobs $(job_ids), not the newest $newest"

# 3. While jobs complete: once the history passes the limit, the newest
# jobs within it stay, and those of the last few seconds for the clients
# that follow them; the older ones go, and with them their files. PAPPL on
# its own keeps every job of the last minute.
# PAPPL keeps a job's completion to the second: the two that go completed
# a second before the four that stay.
for i in 1 2; do print "fresh-$i" || fail "job fresh-$i refused"; done
wait_idle PDF || fail "the first fresh jobs did not end"
sleep 1.1
for i in 3 4 5 6; do print "fresh-$i" || fail "job fresh-$i refused"; done
wait_idle PDF || fail "the fresh jobs did not end"
listed=$("$APP" jobs -d PDF 2>/dev/null | wc -l)
note "with six fresh jobs the printer lists $listed jobs"
kept=$("$APP" jobs -d PDF 2>/dev/null | awk '$4 ~ /^fresh-[3-6]$/ {print $1}' | sort -n | tr '\n' ' ')
[ "$(echo "$kept" | wc -w)" -eq 4 ] || fail "the fresh jobs are not listed: $("$APP" jobs -d PDF 2>&1)"
# The history is trimmed once a second on the main loop, and a job stays
# up to 5 s past the limit: waited for here (bounded).
for round in $(seq 1 150); do
  [ "$(job_ids)" = "$kept" ] && break
  sleep 0.1
done
[ "$(job_ids)" = "$kept" ] ||
  flag_failure "past the limit of 4 the history kept jobs $(job_ids), not only the newest four $kept"
# It was past the limit: the four old jobs and the two oldest fresh ones
# were dropped from it.
grep -Eq 'Dropped [0-9]+ completed jobs from the history \(limit 4 jobs, and those of the last 5 seconds\)' "$WORK/app.log" ||
  flag_failure "no log line shows jobs dropped from the history"
# Job ids run on across the system: fresh-1 and fresh-2 came just before fresh-3.
first_kept=${kept%% *}
dropped="$newest $((first_kept - 2)) $((first_kept - 1))"
for id in $dropped; do
  left=$(spool_left "$SPOOL" -maxdepth 1 -name "p*j$(printf %09d "$id")-*")
  [ -z "$left" ] || flag_failure "job $id left the history but not the spool: $left"
done
stop_app
passed "history: saves spaced and whole at shutdown, the history within its limit"
