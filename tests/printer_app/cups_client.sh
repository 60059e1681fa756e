#!/usr/bin/env bash
# CUPS 2.4 as a client of the application, the way a desktop reaches a
# driverless printer: a private scheduler with the machine's filters and
# ipp backend, a queue made with "lpadmin -m everywhere" whose device URI
# carries the test account's credentials, and PostScript, PDF, text and
# JPEG jobs that land as that account's PDFs.
source "$(dirname "$0")/app_test_lib.sh"
source "$(dirname "$0")/private_cupsd_lib.sh"
make_account ALICE
make_documents
start_app
add_printer PDF

start_private_cupsd
base=$CUPSD_BASE

note "lpadmin -m everywhere against the application"
lpadmin -p Driverless -E -v "ipp://$ALICE:$ALICE_PASSWORD@localhost:$PORT/ipp/print/PDF" -m everywhere \
  >"$ARTIFACTS/lpadmin.txt" 2>&1 || fail "lpadmin -m everywhere failed: $(cat "$ARTIFACTS/lpadmin.txt")"
ppd=$base/ppd/Driverless.ppd
# The scheduler writes the PPD after lpadmin returns.
for round in $(seq 1 300); do grep -q '^\*cupsFilter2' "$ppd" 2>/dev/null && break; sleep 0.1; done
[ -f "$ppd" ] || fail "CUPS made no PPD"
cp "$ppd" "$ARTIFACTS/Driverless.ppd"
# The sizes people print on, each with ordinary margins.
grep -q '^\*PageSize A4[./]' "$ppd" || fail "the PPD lists no A4"
grep -q '^\*PageSize Letter[./]' "$ppd" || fail "the PPD lists no Letter"
grep -q '^\*cupsFilter2: "application/vnd.cups-pdf application/pdf' "$ppd" || fail "the PPD does not send PDF"
grep -q 'image/jpeg' "$ppd" || fail "the PPD does not list JPEG"
# Ordinary margins beside borderless ones: the default size the PPD names
# is one of its sizes (with zero margins alone it names none), and CUPS's
# own checker passes the PPD.
default_size=$(sed -n 's/^\*DefaultPageSize: *//p' "$ppd" | tr -d '\r')
[ -n "$default_size" ] || fail "the PPD names no default page size"
grep -q "^\*PageSize $default_size[/:]" "$ppd" || fail "the PPD's default page size $default_size is none of its sizes"
# The private scheduler runs in the C locale, so CUPS writes its strings as
# language "C", which cupstestppd calls a bad language: that line is CUPS's
# and the locale's, every other failure counts.
cupstestppd "$ppd" >"$ARTIFACTS/cupstestppd.txt" 2>&1 || true
bad=$(grep '\*\*FAIL\*\*' "$ARTIFACTS/cupstestppd.txt" | grep -v 'Bad language "C"' || true)
[ -z "$bad" ] || fail "cupstestppd fails the PPD: $bad"
grep -q '\*\*FAIL\*\*\|: PASS' "$ARTIFACTS/cupstestppd.txt" || fail "cupstestppd did not check the PPD: $(head -n 3 "$ARTIFACTS/cupstestppd.txt")"

# print_through TITLE FILE: lp to the queue; sets found to the PDF it made
# (empty when none came, bounded).
print_through() {
  touch "$WORK/marker"
  sleep 1  # the marker's second is not the PDF's
  request=$(lp -d Driverless -t "$1" "$2" 2>&1) || fail "lp refused $2: $request"
  found=
  for round in $(seq 1 1200); do
    found=$(find "$WORK/out/$ALICE" -maxdepth 1 -name '*.pdf' -newer "$WORK/marker" 2>/dev/null | head -n 1 || true)
    [ -n "$found" ] && ! lpstat -o 2>/dev/null | grep -q . && break
    sleep 0.1
  done
}
# (Counted in the log and its older part: the debug log of an upload rotates.)
count_401() { cat "$WORK/app.log.O" "$WORK/app.log" 2>/dev/null | grep -c ' Unauthorized' || true; }
for kind in ps pdf txt jpg; do
  before=$(count_401)
  print_through "from cups $kind" "$WORK/docs/sample.$kind"
  small_401=$(($(count_401) - before))
  [ -n "$found" ] || fail "no PDF of sample.$kind in $ALICE's directory; $(lpstat -W completed -o 2>&1 | tail -n 2)"
  [ "$(stat -c '%U %a' "$found")" = "$ALICE 600" ] || fail "$found is not $ALICE's with mode 0600: $(stat -c '%U %a' "$found")"
  head -c 5 "$found" | grep -q '%PDF-' || fail "$found is no PDF"
  note "  sample.$kind -> $(basename "$found")"
done
# An A4 document through the queue stays A4, with its content where it was:
# the delivered page and the document render alike.
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sPAPERSIZE=a4 -dFIXEDMEDIA -sOutputFile="$WORK/docs/a4.pdf" \
  "$WORK/docs/sample.ps" || fail "Ghostscript could not make an A4 document"
print_through "a4 page" "$WORK/docs/a4.pdf"
a4=$found
[ -n "$a4" ] || fail "no PDF of the A4 document"
size=$(pdfinfo "$a4" | sed -n 's/^Page size: *\([0-9.]*\) x \([0-9.]*\) pts.*/\1x\2/p')
[ "$size" = "595x842" ] || [ "$size" = "595.276x841.89" ] || fail "the A4 document came out as $size pt, not A4"
pdftoppm -r 30 -gray -f 1 -l 1 "$WORK/docs/a4.pdf" "$WORK/a4-sent"
pdftoppm -r 30 -gray -f 1 -l 1 "$a4" "$WORK/a4-made"
differ=$(compare -metric AE -fuzz 20% "$WORK"/a4-sent*.pgm "$WORK"/a4-made*.pgm null: 2>&1 || true)
pixels=$(identify -format '%[fx:w*h]' "$WORK"/a4-sent*.pgm)
[ "$((${differ%%.*} * 200))" -le "$pixels" ] || fail "the A4 page's content moved: $differ of $pixels pixels differ"
note "  a4.pdf -> $(basename "$a4") ($size pt, $differ of $pixels pixels differ)"
# A document of some 20 MB through CUPS's ipp backend, whose device URI
# carries the credentials: printed, with no more 401 answers than the small
# JPEG drew (the backend's first small requests go without credentials;
# a loop over the document would draw thousands).
convert -size 4000x3000 xc: +noise Random -quality 92 "$WORK/docs/big.jpg" || fail "cannot make the big JPEG"
before=$(count_401)
print_through "big jpeg" "$WORK/docs/big.jpg"
unauthorized=$(($(count_401) - before))
[ -n "$found" ] || fail "no PDF of the big JPEG through CUPS ($unauthorized 401 answers)"
# The backend's status monitor, on a connection of its own, first asks after
# the job a second in: for the small JPEG, already completed, it never asks;
# for the big one it asks once, and draws one 401 more.
[ "$unauthorized" -le $((small_401 + 1)) ] ||
  fail "$unauthorized 401 answers for the big JPEG through CUPS, $small_401 for the small one"
# Each connection draws at most one: its first request, sent without them.
again=$(cat "$WORK/app.log.O" "$WORK/app.log" 2>/dev/null | sed -n 's/.*\[Client \([0-9]*\)\] Unauthorized$/\1/p' | sort | uniq -d | head -n 3 || true)
[ -z "$again" ] || fail "connections $again drew more than one 401 answer"
note "  big.jpg ($(stat -c %s "$WORK/docs/big.jpg") bytes) -> $(basename "$found") after $unauthorized 401 answers (the small JPEG: $small_401)"
"$APP" jobs -d PDF >"$ARTIFACTS/jobs.txt"
[ "$(grep -c " completed *$ALICE " "$ARTIFACTS/jobs.txt")" -ge 6 ] || fail "not every job completed as $ALICE: $(cat "$ARTIFACTS/jobs.txt")"
passed "cups client: all jobs landed as $ALICE's PDFs"
