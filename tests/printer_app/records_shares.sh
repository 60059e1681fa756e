#!/usr/bin/env bash
# One account's flood of jobs leaves another account's PDFs and jobs on its
# "Your PDFs" page, and anonymous jobs keep only their own share of the job
# records. Printing the 5,200 jobs of the flood takes minutes, so they are
# added to the records file while the server is stopped, as lines the
# application writes (seed_job_records); the jobs around them are real.
source "$(dirname "$0")/app_test_lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)
SEED=$5
[ -x "$SEED" ] || fail "no record seeding tool at $SEED"
command -v curl >/dev/null || fail "missing curl (package curl)"
source "$HERE/ipp_post.sh"
export VELLUMIX_APP_BACKEND_CONFIG_DIR=$TEST_ROOT/etc/cups
RECORDS=$VELLUMIX_APP_DIR/job-records
ANONYMOUS=anonymous:ipp

make_account ALICE
make_account BOB
make_documents
start_app -o web-interface=on -o anonymous-printer=Guests
add_printer PDF
add_printer Guests

print() {  # print USER PASSWORD JOBNAME
  ipp_post_print "$PORT" PDF "$1" "$2" "$3" "$WORK/docs/sample.pdf" application/pdf || fail "the job $3 was refused"
}
print_anonymous() {  # print_anonymous JOBNAME
  request "http://localhost:$PORT/ipp/print/Guests" Print-Job \
    --attr "operation:name:job-name=$1" --attr operation:mime:document-format=application/pdf \
    --file "$WORK/docs/sample.pdf" | grep -q '^status=successful-ok' || fail "the anonymous job $1 was refused"
}
page() {  # page USER PASSWORD NAME: Your PDFs of USER, kept as NAME.html
  local code
  code=$(curl -s -o "$ARTIFACTS/$3.html" -w '%{http_code}' -u "$1:$2" "http://localhost:$PORT/pdfs")
  [ "$code" = 200 ] || fail "Your PDFs of $1 answered $code"
}
records_of() {  # records_of OWNER: how many lines of the records file are OWNER's
  awk -F'\t' -v owner="$1" '$3 == owner { n++ } END { print n + 0 }' "$RECORDS"
}

note "$ALICE prints; her PDF is on her page"
print "$ALICE" "$ALICE_PASSWORD" alice-report
wait_for_pdfs "$WORK/out/$ALICE" 1 || fail "the job of $ALICE made no PDF"
wait_idle PDF || fail "the job of $ALICE did not end"
alice_pdf=$(cd "$WORK/out/$ALICE" && ls -- *.pdf)
page "$ALICE" "$ALICE_PASSWORD" pdfs-alice-before
grep -qF ">$alice_pdf</a>" "$ARTIFACTS/pdfs-alice-before.html" || fail "Your PDFs of $ALICE lacks $alice_pdf"
stop_app

note "5,200 jobs of $BOB and 5,200 anonymous ones after hers"
[ "$(records_of "$ALICE")" = 1 ] || fail "the records file does not hold the job of $ALICE as one line"
"$SEED" "$RECORDS" "$BOB" 5200 || fail "cannot add $BOB's records"
"$SEED" "$RECORDS" "$ANONYMOUS" 5200 || fail "cannot add anonymous records"
start_app -o web-interface=on -o anonymous-printer=Guests
# The server took the flood: his page is full of it, at least his whole share.
page "$BOB" "$BOB_PASSWORD" pdfs-bob-flood
# The page lists them 50 at a time and says how many there are.
flood=$(grep -c '<td>seeded-[0-9]*</td>' "$ARTIFACTS/pdfs-bob-flood.html" || true)
[ "$flood" -eq 50 ] || fail "Your PDFs of $BOB shows $flood seeded jobs on its first page, not 50"
flood=$(grep -o 'Jobs 1-50 of [0-9]*' "$ARTIFACTS/pdfs-bob-flood.html" | head -1 | sed 's/.* of //')
[ "${flood:-0}" -ge 5000 ] || fail "Your PDFs of $BOB has ${flood:-no} of the 5200 seeded jobs"
print "$BOB" "$BOB_PASSWORD" bob-latest
print_anonymous guest-latest
wait_for_pdfs "$WORK/out/$BOB" 1 || fail "the job of $BOB made no PDF"
wait_for_pdfs "$WORK/out/ANONYMOUS" 1 || fail "the anonymous job made no PDF"
wait_idle PDF && wait_idle Guests || fail "the last jobs did not end"

note "$ALICE keeps her PDF and job; $BOB and the anonymous jobs keep their newest"
page "$ALICE" "$ALICE_PASSWORD" pdfs-alice-after
grep -qF ">$alice_pdf</a>" "$ARTIFACTS/pdfs-alice-after.html" ||
  fail "the flood of $BOB pushed $alice_pdf off the page of $ALICE"
grep -q '<td>alice-report</td><td>[^<]*</td><td>PDF <a href=' "$ARTIFACTS/pdfs-alice-after.html" ||
  fail "the flood of $BOB pushed the job of $ALICE off her page"
page "$BOB" "$BOB_PASSWORD" pdfs-bob-after
bob_pdf=$(cd "$WORK/out/$BOB" && ls -- *.pdf)
grep -qF ">$bob_pdf</a>" "$ARTIFACTS/pdfs-bob-after.html" || fail "Your PDFs of $BOB lacks his newest PDF"
shown=$(grep -m1 -o 'Jobs 1-50 of [0-9]*' "$ARTIFACTS/pdfs-bob-after.html" | sed 's/.* of //')
[ "$shown" = 5000 ] || fail "$BOB keeps ${shown:-no} records, not his newest 5000"
# The records past a share leave the file when it is next made short, at
# the latest when it is read again.
stop_app
start_app -o web-interface=on -o anonymous-printer=Guests
[ "$(records_of "$BOB")" = 5000 ] || fail "the file keeps $(records_of "$BOB") records of $BOB, not his newest 5000"
anonymous=$(records_of "$ANONYMOUS")
[ "$anonymous" = 500 ] || fail "the anonymous jobs keep $anonymous records, not their newest 500"
grep -q 'guest-latest' "$RECORDS" || fail "the newest anonymous job has no record"
[ "$(records_of "$ALICE")" = 1 ] || fail "the record of $ALICE's job is gone from the file"
passed "records shares: every account kept its own records"
