#!/usr/bin/env bash
# The home page and "Your PDFs" of two accounts in headless Chromium, at a
# phone's 390x844 and a desktop's 1280x900: no page is wider than its
# window, and every link and button (each Delete and Forget above all)
# can be scrolled into the window and is not covered by anything (the fixed
# footer). The file names are long and have no spaces, as a job title
# without spaces makes them, and one PDF is gone (a Forget button). The
# pictures stay in the artifacts.
source "$(dirname "$0")/app_test_lib.sh"
chrome=$(command -v chromium || true)
[ -n "$chrome" ] || skip "no chromium (package chromium) to show the pages in"
command -v curl >/dev/null || fail "missing curl (package curl)"

make_account ALICE
make_account BOB
make_documents
start_app -o web-interface=on
add_printer PDF
source "$(dirname "$0")/ipp_post.sh"
print() {  # print USER PASSWORD JOBNAME FILE FORMAT
  ipp_post_print "$PORT" PDF "$1" "$2" "$3" "$4" "$5" || fail "the job $3 was refused"
}
long=Quarterly_report_for_the_board_of_directors_with_all_appendices_and_the_auditors_letter_final_v2
print "$ALICE" "$ALICE_PASSWORD" "$long" "$WORK/docs/sample.pdf" application/pdf
print "$ALICE" "$ALICE_PASSWORD" alice-photo "$WORK/docs/sample.jpg" image/jpeg
print "$ALICE" "$ALICE_PASSWORD" alice-notes "$WORK/docs/sample.ps" application/postscript
print "$BOB" "$BOB_PASSWORD" "bob-$long" "$WORK/docs/sample.pdf" application/pdf
print "$BOB" "$BOB_PASSWORD" bob-notes "$WORK/docs/sample.ps" application/postscript
wait_for_pdfs "$WORK/out/$ALICE" 3 || fail "the jobs of $ALICE made no three PDFs: $(ls -l "$WORK/out/$ALICE" 2>&1)"
wait_for_pdfs "$WORK/out/$BOB" 2 || fail "the jobs of $BOB made no two PDFs"
wait_idle PDF || fail "the jobs did not end"
[ -f "$WORK/out/$ALICE/alice-photo.pdf" ] || fail "no PDF of alice-photo: $(ls "$WORK/out/$ALICE")"
rm "$WORK/out/$ALICE/alice-photo.pdf"
ls "$WORK/out/$ALICE" | grep -q "^${long:0:40}" || fail "no PDF with the long name: $(ls "$WORK/out/$ALICE")"

web=http://localhost:$PORT
# The pages are as wide as a desktop window at least on today's pages;
# what must fail is their fit, not the measuring: the measuring tool finds
# the controls of a page it is given.
pages=$WORK/pages
: >"$pages"
for size in 390x844 1280x900; do
  w=${size%x*} h=${size#*x}
  printf 'home-%s %s %s 0 %s/\n' "$size" "$w" "$h" "$web" >>"$pages"
  printf 'pdfs-alice-%s %s %s 3 %s/pdfs %s:%s\n' "$size" "$w" "$h" "$web" "$ALICE" "$ALICE_PASSWORD" >>"$pages"
  printf 'pdfs-bob-%s %s %s 2 %s/pdfs %s:%s\n' "$size" "$w" "$h" "$web" "$BOB" "$BOB_PASSWORD" >>"$pages"
done
install -d -m 0700 "$WORK/chrome"
status=0
/usr/bin/python3 "$SRC/tests/printer_app/web_measure.py" "$chrome" "$WORK/chrome" "$ARTIFACTS" <"$pages" \
  >"$ARTIFACTS/measures.txt" 2>&1 || status=$?
cat "$ARTIFACTS/measures.txt"
[ "$status" -ne 2 ] || fail "the pages could not be measured"
grep -q "^pdfs-alice-390x844 .* [3-9] Delete/Forget" "$ARTIFACTS/measures.txt" || fail "the page of $ALICE was not measured"
[ "$status" -eq 0 ] || fail "a page does not fit its window (see above)"
passed "web_layout: screenshots in $ARTIFACTS"
