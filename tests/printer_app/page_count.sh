#!/usr/bin/env bash
# job-impressions-completed is the page count of the PDF that the backend
# made, as it reports it: page ranges counted as they came out, and a
# raster job, whose pages PAPPL counts on the way, counted once.
source "$(dirname "$0")/app_test_lib.sh"

make_account ALICE
make_documents
start_app
add_printer PDF

cat >"$WORK/print.test" <<'TEST'
{
  NAME "Print-Job"
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name "root"
  ATTR name job-name "$jobname"
  ATTR mimeMediaType document-format $format
  GROUP job-attributes-tag
  ATTR rangeOfInteger page-ranges $ranges
  FILE $filename
  STATUS successful-ok
}
TEST
printer_uri=$(uri PDF "$ALICE" "$ALICE_PASSWORD")
# name file format page-ranges pages
cases=(
  "pdf-all sample.pdf application/pdf 1-999 3"
  "pdf-range sample.pdf application/pdf 2-3 2"
  "ps-all sample.ps application/postscript 1-999 3"
  "pwg-all sample.pwg image/pwg-raster 1-999 3"
)
for c in "${cases[@]}"; do
  read -r name file format ranges _ <<<"$c"
  ipptool -t -d jobname="$name" -d format="$format" -d ranges="$ranges" -f "$WORK/docs/$file" "$printer_uri" \
    "$WORK/print.test" >>"$ARTIFACTS/ipptool.txt" 2>&1 || fail "job $name was refused: $(tail -n 5 "$ARTIFACTS/ipptool.txt")"
  wait_idle PDF || fail "job $name did not end"
done
"$APP" jobs -d PDF >"$ARTIFACTS/jobs.txt"
for c in "${cases[@]}"; do
  read -r name _ _ _ pages <<<"$c"
  job=$(awk -v n="$name" '$NF == n {print $1}' "$ARTIFACTS/jobs.txt")
  [ -n "$job" ] || fail "job $name is not listed: $(cat "$ARTIFACTS/jobs.txt")"
  out=$(sed 's/\$status/successful-ok/' "$(dirname "$0")/job.test" |
    ipptool -t -v -d operation=Get-Job-Attributes -d job="$job" "$printer_uri" /dev/stdin 2>&1) ||
    fail "cannot read job $name: $out"
  printf '%s\n' "$out" >>"$ARTIFACTS/ipptool.txt"
  grep -q "job-state (enum) = completed" <<<"$out" || fail "job $name did not complete"
  got=$(sed -n 's/.*job-impressions-completed (integer) = //p' <<<"$out")
  [ "$got" = "$pages" ] || fail "job $name counts ${got:-no} pages, not $pages"
done
passed "page count: job-impressions-completed is the backend's count of the PDF's pages"
