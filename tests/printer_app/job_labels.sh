#!/usr/bin/env bash
# Jobs labelled with their number (Label=1) keep their PDFs apart when one
# account prints through a CUPS queue of the backend and through two
# printers of the application at once: the scheduler and each of the
# application's printers count their jobs from 1, and no job's PDF takes
# another's name. The scheduler's jobs keep the names they always had
# (job_1-report.pdf ...), the application's name their printer too.
source "$(dirname "$0")/app_test_lib.sh"
source "$(dirname "$0")/private_cupsd_lib.sh"
printer_url() { printf 'http://localhost:%s/ipp/print/%s' "$PORT" "$1"; }

CUPS_JOBS=20 APP_JOBS=10
make_account ALICE
make_documents
start_app
add_printer PDF
add_printer Second
start_private_cupsd
lpadmin -p Classic -E -v vellumix:/ -P "$SRC/data/vellumix.ppd" >"$ARTIFACTS/lpadmin.txt" 2>&1 ||
  fail "lpadmin failed: $(cat "$ARTIFACTS/lpadmin.txt")"

# A new application numbers its printers from 1 in the order they were added.
declare -A printer_id=([PDF]=1 [Second]=2)

note "$CUPS_JOBS jobs through the CUPS queue, $APP_JOBS through each of the application's printers, all Label=1"
expected=()
for i in $(seq 1 "$CUPS_JOBS"); do
  out=$(lp -d Classic -U "$ALICE" -o Label=1 -t report "$WORK/docs/sample.pdf" 2>&1) || fail "lp refused job $i: $out"
  expected+=("job_$(sed -n 's/.*Classic-\([0-9]*\) .*/\1/p' <<<"$out")-report.pdf")
done
for printer in PDF Second; do
  for i in $(seq 1 "$APP_JOBS"); do
    out=$(request "$(printer_url "$printer")" Print-Job --auth "$ALICE:$ALICE_PASSWORD" \
      --attr operation:name:job-name=report --attr operation:mime:document-format=application/pdf \
      --attr job:keyword:vellumix-label=before-title --file "$WORK/docs/sample.pdf" --show job-id)
    grep -q '^status=successful-ok' <<<"$out" || fail "$printer refused job $i: $out"
    expected+=("job_${printer_id[$printer]}.$(sed -n 's/^job-id=//p' <<<"$out")-report.pdf")
  done
done

# The scheduler's numbers and the application's overlap, so that a clash
# of names would show: both count from 1 here.
printf '%s\n' "${expected[@]}" >"$ARTIFACTS/expected.txt"
grep -qx 'job_1-report.pdf' "$ARTIFACTS/expected.txt" || fail "the scheduler's first job is not job 1: $(head -n 1 "$ARTIFACTS/expected.txt")"
total=${#expected[@]}
wait_for_pdfs "$WORK/out/$ALICE" "$total" || true
for printer in PDF Second; do wait_idle "$printer" || fail "jobs of $printer still unfinished"; done
for round in $(seq 1 600); do [ -z "$(lpstat -o 2>/dev/null)" ] && break; sleep 0.1; done
ls "$WORK/out/$ALICE" >"$ARTIFACTS/made.txt"
missing=$(sort "$ARTIFACTS/expected.txt" | comm -23 - <(sort "$ARTIFACTS/made.txt"))
[ -z "$missing" ] || fail "no PDF under these names: $(tr '\n' ' ' <<<"$missing"); made: $(tr '\n' ' ' <"$ARTIFACTS/made.txt")"
made=$(find "$WORK/out/$ALICE" -maxdepth 1 -name '*.pdf' -type f | wc -l)
[ "$made" -eq "$total" ] || fail "$total jobs but $made PDFs: $(tr '\n' ' ' <"$ARTIFACTS/made.txt")"
passed "every one of the $total jobs kept its own PDF"
