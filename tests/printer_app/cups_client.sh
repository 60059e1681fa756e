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
# Margins of zero: CUPS names the sizes borderless.
grep -q '^\*PageSize A4[./]' "$ppd" || fail "the PPD lists no A4"
grep -q '^\*PageSize Letter[./]' "$ppd" || fail "the PPD lists no Letter"
grep -q '^\*cupsFilter2: "application/vnd.cups-pdf application/pdf' "$ppd" || fail "the PPD does not send PDF"
grep -q 'image/jpeg' "$ppd" || fail "the PPD does not list JPEG"

for kind in ps pdf txt jpg; do
  touch "$WORK/marker"
  sleep 1  # the marker's second is not the PDF's
  request=$(lp -d Driverless -t "from cups $kind" "$WORK/docs/sample.$kind" 2>&1) || fail "lp refused sample.$kind: $request"
  found=
  for round in $(seq 1 1200); do
    found=$(find "$WORK/out/$ALICE" -maxdepth 1 -name '*.pdf' -newer "$WORK/marker" 2>/dev/null | head -n 1 || true)
    [ -n "$found" ] && ! lpstat -o 2>/dev/null | grep -q . && break
    sleep 0.1
  done
  [ -n "$found" ] || fail "no PDF of sample.$kind in $ALICE's directory; $(lpstat -W completed -o 2>&1 | tail -n 2)"
  [ "$(stat -c '%U %a' "$found")" = "$ALICE 600" ] || fail "$found is not $ALICE's with mode 0600: $(stat -c '%U %a' "$found")"
  head -c 5 "$found" | grep -q '%PDF-' || fail "$found is no PDF"
  note "  sample.$kind -> $(basename "$found")"
done
"$APP" jobs -d PDF >"$ARTIFACTS/jobs.txt"
[ "$(grep -c " completed *$ALICE " "$ARTIFACTS/jobs.txt")" -ge 4 ] || fail "not every job completed as $ALICE: $(cat "$ARTIFACTS/jobs.txt")"
note "cups client: all jobs landed as $ALICE's PDFs"
