#!/usr/bin/env bash
# Debian's ipptool conformance files against the running application:
# ipp-everywhere.test (with raster samples made here by Ghostscript's
# pwgraster device, since Debian ships none) and ipp-2.0.test with a PDF,
# a PostScript, a JPEG and a PWG raster document. Every test passes, or
# each line of its failure is a known one below, with the reason a PDF
# printer cannot pass it. Every job the suites made ends completed with a
# whole PDF of its document's pages, or was canceled by a Cancel-Job of
# the suites. The full ipptool output is kept in the artifacts folder.
source "$(dirname "$0")/app_test_lib.sh"

# The lines of a failed test that are known, "TEST-WORD|LINE|reason": LINE
# is one of the test's EXPECTED lines; TEST-WORD, when given, a word that
# the test's name must hold (the same line elsewhere is a new failure). A
# failed test passes only when each of its lines is known (or the
# RECEIVED and status lines of a successful answer).
KNOWN_FAILURES=(
  "|EXPECTED: overrides-supported|PAPPL 1.3.1 has no 'overrides' (document-number, pages)"
  "job-hold-until|EXPECTED: job-state-reasons|PAPPL 1.3.1 answers without job-state-reasons: its loop over the reason bits ends before job-hold-until-specified, the only reason of such a job"
)

make_account USER1
make_documents
# Info keeps the whole run in one log (PAPPL keeps a single older part)
start_app -o log-level=info
add_printer PDF
# Every job the suites make is checked at the end: a history that holds
# them all (PAPPL's default limit is 100 jobs).
stop_app
set_history_limit 1000
start_app -o log-level=info
# PAPPL 1.3.1 counts printer-up-time in whole seconds since the printer was
# made: 0 during its first second, which ipp-2.0.test takes for a failure.
added=$EPOCHREALTIME

# The sample tree ipp-everywhere.test reads. Only the kinds the printer
# advertises (sgray_8, srgb_8 at 150, 300, 600 dpi) are ever sent; the
# others must exist for the file to parse and stay empty.
suite=$WORK/ipptool
mkdir -p "$suite"
cp /usr/share/cups/ipptool/*.test "$suite/"
# The documents the test files name, which Debian does not ship either.
for size in a4 letter; do
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sPAPERSIZE=$size -dFIXEDMEDIA \
    -sOutputFile="$suite/document-$size.pdf" "$WORK/docs/sample.ps" >>"$WORK/gs.log" 2>&1
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ps2write -sPAPERSIZE=$size -dFIXEDMEDIA \
    -sOutputFile="$suite/document-$size.ps" "$WORK/docs/sample.ps" >>"$WORK/gs.log" 2>&1
done
convert -size 1200x800 gradient:yellow-purple "$suite/color.jpg"
convert -size 1200x800 gradient:white-black -colorspace Gray "$suite/gray.jpg"
cat >"$WORK/docs/photo.ps" <<'PS'
%!PS
<< /PageSize [288 432] >> setpagedevice
0 1 35 { /i exch def i 36 div 0.5 1 i 36 div sub setrgbcolor 0 i 12 mul 288 12 rectfill } for
showpage
PS
raster() {  # raster OUT DPI COLORSPACE PAGESIZE-ARGS... -- INPUT
  local out=$1 dpi=$2 space=$3
  shift 3
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -r"$dpi" -dcupsColorSpace="$space" -dcupsBitsPerColor=8 \
    -sOutputFile="$out" "$@" >>"$WORK/gs.log" 2>&1 || fail "Ghostscript could not make $out"
}
# The suites to run: all of them, or those the fifth argument names (ctest
# runs each as a test of its own, side by side).
wanted=${5:-everywhere-pdf 2.0-pdf 2.0-ps 2.0-jpg 2.0-pwg}
[[ " $wanted " == *" everywhere-pdf "* ]] && raster_samples=$suite/ipp-everywhere.test || raster_samples=/dev/null
{ grep -h '^\s*FILE pwg-raster-samples' "$raster_samples" || true; } | awk '{print $2}' | sort -u | while read -r f; do
  mkdir -p "$suite/$(dirname "$f")"
  : >"$suite/$f"
  dpi=$(basename "$(dirname "$(dirname "$f")")" | sed 's/pwg-raster-samples-\([0-9]*\)dpi/\1/')
  kind=$(basename "$(dirname "$f")")
  case "$dpi:$kind" in 150:sgray-8 | 300:sgray-8 | 600:sgray-8) space=18 ;; 150:srgb-8 | 300:srgb-8 | 600:srgb-8) space=19 ;; *) continue ;; esac
  name=$(basename "$f")
  case "$name" in
    color.jpg-4x6* | gray.jpg-4x6*) raster "$suite/$f" "$dpi" "$space" -dFIXEDMEDIA "$WORK/docs/photo.ps" ;;
    document-a4*) raster "$suite/$f" "$dpi" "$space" -sPAPERSIZE=a4 -dFIXEDMEDIA "$WORK/docs/sample.ps" ;;
    document-letter*) raster "$suite/$f" "$dpi" "$space" -sPAPERSIZE=letter -dFIXEDMEDIA "$WORK/docs/sample.ps" ;;
    onepage-a4*) raster "$suite/$f" "$dpi" "$space" -sPAPERSIZE=a4 -dFIXEDMEDIA -dLastPage=1 "$WORK/docs/sample.ps" ;;
    onepage-letter*) raster "$suite/$f" "$dpi" "$space" -sPAPERSIZE=letter -dFIXEDMEDIA -dLastPage=1 "$WORK/docs/sample.ps" ;;
  esac
done

# Each job's PDF under a name of its own (job_1.N-TITLE.pdf), so that every
# job's PDF can be found and counted.
printf 'Label 1\n' >>"$CONF"

printer_uri=$(uri PDF "$USER1" "$USER1_PASSWORD")
# The documents take their time; the wait, when there is any left, is short.
while [ "$(awk -v a="$added" -v b="$EPOCHREALTIME" 'BEGIN {print (b - a > 1.5)}')" = 0 ]; do sleep 0.1; done
last_job() { "$APP" jobs -d PDF 2>/dev/null | awk 'BEGIN {n = 0} $1 + 0 > n {n = $1 + 0} END {print n}'; }
pages_of() { qpdf --show-npages "$1" 2>/dev/null || echo 0; }
sample_pages=$(pages_of "$WORK/docs/sample.pdf")
[ "$sample_pages" -ge 2 ] || fail "the sample document has $sample_pages pages"
# LABEL FIRST-JOB LAST-JOB PAGES-OF-ITS-DOCUMENT per suite
ranges=$WORK/job-ranges
: >"$ranges"
run_suite() {  # run_suite LABEL TESTFILE DOCUMENT PAGES
  local out=$ARTIFACTS/ipptool-$1.txt first
  first=$(($(last_job) + 1))
  (cd "$suite" && ipptool -I -t -T 60 -f "$3" "$printer_uri" "$2") >"$out" 2>&1 || true
  # A request the application closed without an answer ("0 bytes in
  # response", "Unable to finish request") is a failure of the application.
  grep -q 'Unable to finish request\|0 bytes in response' "$out" &&
    { cat "$out" >&2; fail "the application dropped a request of $1 without an answer"; }
  grep -q '\[PASS\]' "$out" || { cat "$out" >&2; fail "ipptool ran no test for $1"; }
  grep -q 'cannot be read\|Unable to' "$out" && { cat "$out" >&2; fail "ipptool could not run $2 for $1"; }
  wait_idle PDF || fail "jobs of $1 did not end"
  printf '%s %s %s %s\n' "$1" "$first" "$(last_job)" "$4" >>"$ranges"
  printf '%s\n' "$out"
}

outputs=()
for name in $wanted; do
  case "$name" in
    everywhere-pdf) outputs+=("$(run_suite everywhere-pdf ipp-everywhere.test "$WORK/docs/sample.pdf" "$sample_pages")") ;;
    2.0-pdf | 2.0-ps | 2.0-pwg) outputs+=("$(run_suite "$name" ipp-2.0.test "$WORK/docs/sample.${name#2.0-}" "$sample_pages")") ;;
    2.0-jpg) outputs+=("$(run_suite "$name" ipp-2.0.test "$WORK/docs/sample.jpg" 1)") ;;
    *) fail "no suite $name" ;;
  esac
done

# known_line NAME LINE: the reason when LINE is known in the test NAME.
known_line() {
  local known word rest line
  for known in "${KNOWN_FAILURES[@]}"; do
    word=${known%%|*} rest=${known#*|}
    line=${rest%%|*}
    [ "$line" = "$2" ] || continue
    [ -z "$word" ] || [[ "$1" == *"$word"* ]] || continue
    printf '%s' "${rest#*|}"
    return 0
  done
  return 1
}

summary=$ARTIFACTS/ipptool-summary.txt
: >"$summary"
unexpected=0
for out in "${outputs[@]}"; do
  printf '== %s: %s passed, %s skipped, %s failed\n' "$(basename "$out")" "$(grep -c '\[PASS\]' "$out")" \
    "$(grep -c '\[SKIP\]' "$out")" "$(grep -c '\[FAIL\]' "$out")" >>"$summary"
  name=
  while IFS= read -r line; do
    if [[ "$line" == *"[FAIL]" ]]; then
      name=$(printf '%s' "$line" | sed 's/ *\[FAIL\]$//; s/^ *//')
      printf '   FAIL %s\n' "$name" >>"$summary"
      continue
    fi
    # The lines of a failed test are indented deeper than the test's.
    if [ -n "$name" ] && [[ "$line" == "        "* ]]; then
      detail=$(printf '%s' "$line" | sed 's/^ *//')
      case "$detail" in
        "RECEIVED: "*" bytes in response" | "status-code = successful-ok (successful-ok)") continue ;;
      esac
      if reason=$(known_line "$name" "$detail"); then
        printf '      known: %s (%s)\n' "$detail" "$reason" >>"$summary"
      else
        printf '      NEW: %s\n' "$detail" >>"$summary"
        unexpected=$((unexpected + 1))
      fi
      continue
    fi
    name=
  done <"$out"
done
cat "$summary"

# Every job the suites made. The log must hold them all.
[ -e "$WORK/app.log.O" ] && fail "the log was rotated: the checks below need all of it"
"$APP" jobs -d PDF >"$ARTIFACTS/jobs.txt" 2>&1 || true
awk '{print $2}' "$ARTIFACTS/jobs.txt" | sort | uniq -c | sed 's/^/   /'
# The document's pages of job ID: by its name where the test files name
# their own documents, else those of the suite's document.
expected_pages() {  # expected_pages ID NAME
  case "$2" in
    onepage-* | *.jpg-4x6 | *JPEG* | *.jpg) echo 1; return ;;
    document-* | *"Test Document"*", Duplex" | "A4 Test Document" | "US Letter Test Document") echo "$sample_pages"; return ;;
  esac
  awk -v id="$1" '$2 <= id && id <= $3 {print $4}' "$ranges"
}
bad_jobs=0
canceled=0
while read -r id state _user name; do
  case "$state" in
    completed)
      # Labelled PRINTER.JOB: PDF is the application's first printer.
      pdfs=("$WORK/out/$USER1"/job_1."$id"-*.pdf)
      expected=$(expected_pages "$id" "$name")
      if [ ! -f "${pdfs[0]}" ] || [ ${#pdfs[@]} -ne 1 ]; then
        printf '   job %s (%s) completed without its PDF\n' "$id" "$name" >&2
        bad_jobs=$((bad_jobs + 1))
      elif [ "$(stat -c %U "${pdfs[0]}")" != "$USER1" ]; then
        printf '   job %s (%s): %s is not the account'"'"'s own\n' "$id" "$name" "${pdfs[0]}" >&2
        bad_jobs=$((bad_jobs + 1))
      elif ! qpdf --check "${pdfs[0]}" >/dev/null 2>&1 || [ "$(pages_of "${pdfs[0]}")" != "$expected" ]; then
        printf '   job %s (%s): %s is not a whole PDF of %s pages (%s)\n' "$id" "$name" "${pdfs[0]}" "$expected" \
          "$(pages_of "${pdfs[0]}")" >&2
        bad_jobs=$((bad_jobs + 1))
      fi
      ;;
    canceled) canceled=$((canceled + 1)) ;;
    aborted)
      # Raster jobs wait in the spool like every other job: an aborted job,
      # refused or started twice, is a failure.
      grep "\[Job $id\]" "$WORK/app.log" | grep -v '^D' >&2
      printf '   job %s (%s) started %s times and ended aborted\n' "$id" "$name" \
        "$(grep -c "\[Job $id\] Starting print job" "$WORK/app.log" || true)" >&2
      bad_jobs=$((bad_jobs + 1))
      ;;
    *)
      printf '   job %s (%s) ended %s\n' "$id" "$name" "$state" >&2
      bad_jobs=$((bad_jobs + 1))
      ;;
  esac
done <"$ARTIFACTS/jobs.txt"
# The suites cancel jobs themselves; no other job ends canceled.
cancels=$(grep -c 'Cancel-Job successful-ok' "$WORK/app.log" || true)
[ "$canceled" -eq "$cancels" ] ||
  fail "$canceled jobs canceled, but the suites canceled $cancels (see $ARTIFACTS/jobs.txt)"
[ "$bad_jobs" -eq 0 ] || fail "$bad_jobs jobs did not end in a whole PDF of their pages (see above)"
[ "$unexpected" -eq 0 ] || fail "$unexpected unexpected ipptool failures (see $ARTIFACTS)"
passed "conformance: every job made its PDF; all tests passed but the known failures"
