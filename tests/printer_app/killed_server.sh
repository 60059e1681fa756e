#!/usr/bin/env bash
# The server killed (SIGKILL) at random moments while three accounts print
# PostScript, PDF, PWG raster and JPEG, ten times, each kill followed by a
# start on the same state. Every job a client got an id for is accounted
# for (its PDF made, or listed with what became of it, or once the job
# history dropped it, recorded as not delivered), no id is given
# twice, no job whose PDF exists is shown aborted or lacks its record, no
# backend of the killed server publishes after it, and nothing of a job is
# left in the spool or Ghostscript's temporary folder once all have ended.
# The moments come from a seeded generator: VELLUMIX_KILL_SEED=N replays a run.
source "$(dirname "$0")/app_test_lib.sh"

SEED=${VELLUMIX_KILL_SEED:-$(od -An -N2 -tu2 /dev/urandom | tr -d ' ')}
note "seed $SEED (VELLUMIX_KILL_SEED=$SEED replays these kill moments)"
RANDOM=$SEED
KILLS=10
JOBS_PER_CLIENT=8
SPOOL=$VELLUMIX_APP_DIR/spool
RECORDS=$VELLUMIX_APP_DIR/job-records
ACCEPTED=$WORK/accepted
: >"$ACCEPTED"

make_account ALICE
make_account BOB
make_account CAROL
make_documents
# Each PDF named after its job's title, the PostScript document's own too.
echo 'TitlePref 1' >>"$CONF"
# A long document keeps its backend busy for a while (about a second of
# Ghostscript: twenty pages of 50,000 short strokes each), so that kills
# catch backends in the middle of a conversion.
printf '%%!PS\n1 1 20 { pop 0 1 50000 { dup 10 mod 50 mul 50 add exch 7 mod 90 mul 100 add moveto 30 30 rlineto stroke } for showpage } for\n' \
  >"$WORK/docs/sample.long"
kinds=(ps pdf pwg jpg long)
formats=(application/postscript application/pdf image/pwg-raster image/jpeg application/postscript)
start_app -o log-level=info
add_printer PDF

# client USER PASSWORD ROUND: one account's jobs, one after another; each
# id the server answered goes to the list with its owner and title.
client() {
  local user=$1 password=$2 round=$3 i k title out id
  for i in $(seq 1 "$JOBS_PER_CLIENT"); do
    k=$(((i + ${#user}) % ${#kinds[@]}))
    title=k$round-$user-$i
    out=$(request "http://localhost:$PORT/ipp/print/PDF" Print-Job --auth "$user:$password" \
      --attr "operation:name:job-name=$title" --attr "operation:mime:document-format=${formats[$k]}" \
      --file "$WORK/docs/sample.${kinds[$k]}" --show job-id 2>/dev/null) || return 0
    id=$(sed -n 's/^job-id=//p' <<<"$out")
    grep -q '^status=successful-ok' <<<"$out" && [ -n "$id" ] || return 0
    printf '%s %s %s\n' "$id" "$user" "$title" >>"$ACCEPTED"
  done
}

# descendants PID: every process below PID.
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}

hit_backends=0
for round in $(seq 1 "$KILLS"); do
  [ -n "$APP_PID" ] || start_app -o log-level=info
  "$APP" printers 2>/dev/null | grep -qx PDF || fail "round $round: the printer is gone: $("$APP" printers 2>&1)"
  before=$(wc -l <"$ACCEPTED")
  client "$ALICE" "$ALICE_PASSWORD" "$round" &
  client "$BOB" "$BOB_PASSWORD" "$round" &
  client "$CAROL" "$CAROL_PASSWORD" "$round" &
  # Once this round's first job is accepted, a random moment up to 2.5 s on.
  for wait_round in $(seq 1 300); do
    [ "$(wc -l <"$ACCEPTED")" -gt "$before" ] && break
    sleep 0.05
  done
  delay=$(printf '0.%02d' $((RANDOM % 100)))
  extra=$((RANDOM % 3))
  note "round $round: kill $extra.${delay#0.} s after the first job"
  sleep "$extra.${delay#0.}"
  running=$(descendants "$APP_PID" | tr '\n' ' ')
  in_spool=$(find "$SPOOL" -maxdepth 1 -type f -name 'p*' | wc -l)
  kill -KILL "$APP_PID"
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=
  wait
  hit_backends=$((hit_backends + $(wc -w <<<"$running")))
  note "round $round: killed with $(($(wc -l <"$ACCEPTED") - before)) jobs accepted this round, $in_spool job files in the spool, processes running under it: ${running:-none}"
  # What ran under the killed server ends with it, and publishes nothing
  # afterwards: nothing is left to record it.
  pdfs_at_kill=$(find "$WORK/out" -name '*.pdf' | sort)
  for pid in $running; do
    for wait_round in $(seq 1 300); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "round $round: process $pid ($(ps -o args= -p "$pid")) outlived the killed server by 30 s"
  done
  late=$(comm -13 <(echo "$pdfs_at_kill") <(find "$WORK/out" -name '*.pdf' | sort))
  [ -z "$late" ] || fail "round $round: PDFs published after the server was killed: $late"
done
# The kills must have caught jobs on their way.
[ "$hit_backends" -gt 0 ] || fail "no kill came while a job's backend ran"

start_app -o log-level=info
wait_idle PDF || fail "jobs left from before the kills did not end: $("$APP" jobs -d PDF 2>&1)"
"$APP" jobs -d PDF >"$ARTIFACTS/jobs.txt" 2>&1 || fail "cannot list the jobs: $(cat "$ARTIFACTS/jobs.txt")"
cp "$ACCEPTED" "$ARTIFACTS/accepted.txt"
total=$(wc -l <"$ACCEPTED")
[ "$total" -gt 0 ] || fail "no job was accepted"

# No id twice: every client followed a job of its own.
twice=$(cut -d' ' -f1 "$ACCEPTED" | sort | uniq -d | head -n 5 | tr '\n' ' ')
[ -z "$twice" ] || fail "job ids given twice: $twice (see accepted.txt)"

made=0
listed=0
recorded=0
# A job the kill stopped before its delivery, as its record says it (the
# records file keeps each field percent-encoded).
STOPPED_REASON='the%20server%20stopped%20before%20the%20job%20was%20delivered'
while read -r id user title; do
  pdf=$(find "$WORK/out/$user" -maxdepth 1 -name "$title.pdf" -type f 2>/dev/null)
  state=$(awk -v id="$id" '$1 == id { print $2 }' "$ARTIFACTS/jobs.txt")
  if [ -n "$pdf" ]; then
    made=$((made + 1))
    [ "$state" = aborted ] && fail "job $id ($title) is shown aborted, but its PDF $pdf exists"
    grep -qF "$pdf" "$RECORDS" ||
      fail "job $id ($title) made $pdf, but there is no record of it for \"Your PDFs\""
  elif [ -n "$state" ]; then
    listed=$((listed + 1))
    [ "$state" = completed ] && fail "job $id ($title) is shown completed, but it made no PDF"
  elif awk -F'\t' -v id="$id" -v user="$user" -v title="$title" -v why="$STOPPED_REASON" \
    '$1 == "v1" && $3 == user && $4 == "PDF" && $5 == id && $6 == title && $8 == "0" && $9 == why { found = 1 }
     END { exit !found }' "$RECORDS"; then
    # Dropped from the job history by the newer jobs: its owner's records
    # still say what became of it.
    recorded=$((recorded + 1))
  else
    fail "job $id ($title, accepted for $user) vanished: no PDF, not among the jobs, no record of why"
  fi
done <"$ACCEPTED"
note "$total jobs accepted: $made made their PDFs, $listed are listed without one, $recorded are recorded as not delivered"

left=$(spool_left "$SPOOL" "$WORK/spool" "$WORK/tmp" -mindepth 1 -type f)
[ -z "$left" ] || fail "files of ended jobs are left behind: $left"
passed "killed server: every accepted job accounted for across $KILLS kills, no id given twice"
