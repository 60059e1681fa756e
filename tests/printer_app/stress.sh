#!/usr/bin/env bash
# One round under load, as clients hit a busy printer: 200 Print-Jobs of
# PDF, JPEG and PWG raster documents from 10 clients at once. Every job must
# be accepted (raster ones too, while others print), end completed and make
# its own PDF; none may be aborted, lost or refused, and the application
# must still answer afterwards. Each request and the wait for the jobs have
# a time bound, so a hang fails the test instead of stopping it.
source "$(dirname "$0")/app_test_lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)

CLIENTS=${STRESS_CLIENTS:-10}
PER_CLIENT=${STRESS_JOBS_PER_CLIENT:-20}
TOTAL=$((CLIENTS * PER_CLIENT))
# A round takes well under a minute; past this no job is sent any more, so
# that an application that hangs fails the test within minutes.
DEADLINE=$((SECONDS + ${STRESS_SECONDS:-240}))

make_account USER1
make_documents
start_app -o log-level=info
add_printer PDF
printer_uri=$(uri PDF "$USER1" "$USER1_PASSWORD")
sed 's/\$status/successful-ok/g' "$HERE/print-job.test" >"$WORK/print-job.test"

kinds=(pdf jpg pwg)
formats=(application/pdf image/jpeg image/pwg-raster)
client() {  # client N: its jobs one after another; one line per job
  local c=$1 i k out
  for i in $(seq 1 "$PER_CLIENT"); do
    k=$(((c + i) % 3))
    if [ "$SECONDS" -ge "$DEADLINE" ]; then
      printf 'unsent stress-%s-%s %s\n' "$c" "$i" "${kinds[$k]}"
      continue
    fi
    if out=$(ipptool -t -T 30 -d requesting="$USER1" -d jobname="stress-$c-$i" -d format="${formats[$k]}" \
      -f "$WORK/docs/sample.${kinds[$k]}" "$printer_uri" "$WORK/print-job.test" 2>&1 </dev/null); then
      printf 'accepted stress-%s-%s %s\n' "$c" "$i" "${kinds[$k]}"
    else
      printf 'refused stress-%s-%s %s: %s\n' "$c" "$i" "${kinds[$k]}" "$(grep -o 'status-code = [a-z-]*\|Unable to [^.]*' <<<"$out" | head -n 1)"
    fi
  done
}
pids=()
for c in $(seq 1 "$CLIENTS"); do
  client "$c" >"$WORK/client-$c.txt" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
cat "$WORK"/client-*.txt >"$ARTIFACTS/requests.txt"
accepted=$(grep -c '^accepted' "$ARTIFACTS/requests.txt" || true)
refused=$(grep -c '^refused' "$ARTIFACTS/requests.txt" || true)
unsent=$(grep -c '^unsent' "$ARTIFACTS/requests.txt" || true)
note "stress: $accepted of $TOTAL jobs accepted, $refused refused"
[ "$unsent" -eq 0 ] || fail "$unsent jobs not sent within the round's time (the application stopped answering?)"

idle=yes
wait_idle PDF || idle=no
timeout 30 "$APP" jobs -d PDF >"$ARTIFACTS/jobs.txt" 2>&1 || fail "the application does not answer after the round (hung?)"
[ "$idle" = yes ] || fail "jobs still unfinished after the round: $(grep -v -e ' completed ' "$ARTIFACTS/jobs.txt" | head -n 5)"
completed=$(awk '$2 == "completed"' "$ARTIFACTS/jobs.txt" | wc -l)
aborted=$(awk '$2 == "aborted"' "$ARTIFACTS/jobs.txt" | wc -l)
pdfs=$(find "$WORK/out/$USER1" -maxdepth 1 -name 'stress-*.pdf' -type f | wc -l)
twice=$(grep -c 'Started a second time by PAPPL' "$WORK/app.log" || true)
note "stress: $completed completed, $aborted aborted, $pdfs PDFs; $twice second starts by PAPPL answered with the first's result"
[ "$refused" -eq 0 ] || { grep '^refused' "$ARTIFACTS/requests.txt" | head -n 5 >&2; fail "$refused jobs refused"; }
[ "$aborted" -eq 0 ] || {
  for id in $(awk '$2 == "aborted" {print $1}' "$ARTIFACTS/jobs.txt" | head -n 3); do
    grep "\[Job $id\]" "$WORK/app.log" | grep -v '^D' >&2 || true
  done
  fail "$aborted jobs aborted"
}
[ "$completed" -eq "$accepted" ] || fail "$accepted jobs accepted but $completed completed (lost jobs)"
[ "$pdfs" -eq "$accepted" ] || fail "$accepted jobs accepted but $pdfs PDFs made"
# Each job made its own PDF, under its own name.
while read -r _ name _; do
  [ -f "$WORK/out/$USER1/$name.pdf" ] || fail "no PDF for $name"
done < <(grep '^accepted' "$ARTIFACTS/requests.txt")
passed "stress: every job of the round printed once"
