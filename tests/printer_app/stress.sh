#!/usr/bin/env bash
# One round under load, as clients hit busy printers: 200 Print-Jobs of
# PDF, JPEG and PWG raster documents from 10 clients at once, spread over
# three printers of one application (PAPPL numbers each printer's jobs from
# 1), one of them the anonymous printer. Every job must be accepted (raster
# ones too, while others print), end completed and make its own PDF; none
# may be aborted, lost or refused, and the application must still answer
# afterwards. Each request and the wait for the jobs have a time bound, so
# a hang fails the test instead of stopping it.
source "$(dirname "$0")/app_test_lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)
export VELLUMIX_APP_BACKEND_CONFIG_DIR=$TEST_ROOT/etc/cups

CLIENTS=${STRESS_CLIENTS:-10}
PER_CLIENT=${STRESS_JOBS_PER_CLIENT:-20}
TOTAL=$((CLIENTS * PER_CLIENT))
# A round takes well under a minute; past this no job is sent any more, so
# that an application that hangs fails the test within minutes.
DEADLINE=$((SECONDS + ${STRESS_SECONDS:-240}))

make_account USER1
make_documents
start_app
add_printer PDF
add_printer Second
add_printer Guests
stop_app
start_app -o log-level=info -o anonymous-printer=Guests
printers=(PDF Second Guests)
# The anonymous printer's jobs come without credentials and land in the
# anonymous directory.
printer_uris=("$(uri PDF "$USER1" "$USER1_PASSWORD")" "$(uri Second "$USER1" "$USER1_PASSWORD")" "$(uri Guests)")
requesting=("$USER1" "$USER1" anonymous)
out_dirs=("$WORK/out/$USER1" "$WORK/out/$USER1" "$WORK/out/ANONYMOUS")
sed 's/\$status/successful-ok/g' "$HERE/print-job.test" >"$WORK/print-job.test"

kinds=(pdf jpg pwg)
formats=(application/pdf image/jpeg image/pwg-raster)
client() {  # client N: its jobs one after another; one line per job
  local c=$1 i k p out
  for i in $(seq 1 "$PER_CLIENT"); do
    k=$(((c + i) % 3))
    # Another cycle than the kinds', so that every printer gets every kind.
    p=$(((c + 2 * i) % ${#printers[@]}))
    if [ "$SECONDS" -ge "$DEADLINE" ]; then
      printf 'unsent stress-%s-%s %s %s\n' "$c" "$i" "${kinds[$k]}" "$p"
      continue
    fi
    if out=$(ipptool -t -T 30 -d requesting="${requesting[$p]}" -d jobname="stress-$c-$i" -d format="${formats[$k]}" \
      -f "$WORK/docs/sample.${kinds[$k]}" "${printer_uris[$p]}" "$WORK/print-job.test" 2>&1 </dev/null); then
      printf 'accepted stress-%s-%s %s %s\n' "$c" "$i" "${kinds[$k]}" "$p"
    else
      printf 'refused stress-%s-%s %s %s: %s\n' "$c" "$i" "${kinds[$k]}" "$p" \
        "$(grep -o 'status-code = [a-z-]*\|Unable to [^.]*' <<<"$out" | head -n 1)"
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
: >"$ARTIFACTS/jobs.txt"
for printer in "${printers[@]}"; do
  wait_idle "$printer" || idle=no
  timeout 30 "$APP" jobs -d "$printer" >"$WORK/jobs.txt" 2>&1 || fail "the application does not answer after the round (hung?)"
  sed "s/^/$printer /" "$WORK/jobs.txt" >>"$ARTIFACTS/jobs.txt"
done
[ "$idle" = yes ] || fail "jobs still unfinished after the round: $(grep -v -e ' completed ' "$ARTIFACTS/jobs.txt" | head -n 5)"
completed=$(awk '$3 == "completed"' "$ARTIFACTS/jobs.txt" | wc -l)
aborted=$(awk '$3 == "aborted"' "$ARTIFACTS/jobs.txt" | wc -l)
pdfs=$(find "$WORK/out/$USER1" "$WORK/out/ANONYMOUS" -maxdepth 1 -name 'stress-*.pdf' -type f | wc -l)
twice=$(grep -c 'Started a second time by PAPPL' "$WORK/app.log" || true)
note "stress: $completed completed, $aborted aborted, $pdfs PDFs; $twice second starts by PAPPL answered with the first's result"
[ "$refused" -eq 0 ] || { grep '^refused' "$ARTIFACTS/requests.txt" | head -n 5 >&2; fail "$refused jobs refused"; }
[ "$aborted" -eq 0 ] || {
  for id in $(awk '$3 == "aborted" {print $2}' "$ARTIFACTS/jobs.txt" | head -n 3); do
    grep "\[Job $id\]" "$WORK/app.log" | grep -v '^D' >&2 || true
  done
  fail "$aborted jobs aborted"
}
[ "$completed" -eq "$accepted" ] || fail "$accepted jobs accepted but $completed completed (lost jobs)"
[ "$pdfs" -eq "$accepted" ] || fail "$accepted jobs accepted but $pdfs PDFs made"
# Each job made its own PDF, under its own name, in its owner's directory.
while read -r _ name _ p; do
  [ -f "${out_dirs[$p]}/$name.pdf" ] || fail "no PDF for $name on printer ${printers[$p]}"
done < <(grep '^accepted' "$ARTIFACTS/requests.txt")
for p in "${!printers[@]}"; do
  grep -q "^accepted .* $p\$" "$ARTIFACTS/requests.txt" || fail "no job went to printer ${printers[$p]}"
done
# PAPPL starts some jobs a second time under load; every later start must
# take the first one's result, so the backend runs once per job. Each run
# is counted twice: by the application's line before it starts the backend
# (which names the job) and by the backend's own log, one identity line per
# run in the printer's log file.
starts=$(grep -c '\] Starting print job\.$' "$WORK/app.log" || true)
note "stress: PAPPL started $((starts - accepted)) jobs more than once ($starts starts of $accepted jobs)"
grep -o 'Running .* as job [0-9]*\.[0-9]* ' "$WORK/app.log" | awk '{print $(NF)}' | sort | uniq -c |
  awk '$1 > 1 {print $2 " ran " $1 " times"}' >"$ARTIFACTS/backend-reruns.txt"
[ ! -s "$ARTIFACTS/backend-reruns.txt" ] ||
  fail "the backend ran more than once for $(wc -l <"$ARTIFACTS/backend-reruns.txt") jobs: $(head -n 3 "$ARTIFACTS/backend-reruns.txt" | paste -sd ';')"
for printer in "${printers[@]}"; do
  jobs=$(awk -v p="$printer" '$1 == p' "$ARTIFACTS/jobs.txt" | wc -l)
  runs=$(grep -c '\[ERROR\] group id [0-9]*, user id [0-9]*$' "$WORK/log/vellumix-${printer}_log" || true)
  [ "$runs" -eq "$jobs" ] || fail "the backend ran $runs times for the $jobs jobs of printer $printer"
done
passed "stress: every job of the round printed once"
