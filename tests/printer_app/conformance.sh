#!/usr/bin/env bash
# Debian's ipptool conformance files against the running application:
# ipp-everywhere.test (with raster samples made here by Ghostscript's
# pwgraster device, since Debian ships none) and ipp-2.0.test with a PDF,
# a PostScript, a JPEG and a PWG raster document. Every test passes, or it
# is one of the known failures below, each with the reason a PDF printer
# cannot pass it. The full ipptool output is kept in the artifacts folder.
source "$(dirname "$0")/app_test_lib.sh"

# test name|reason
KNOWN_FAILURES=(
  "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes|PAPPL 1.3.1 has no 'overrides' (document-number, pages); nothing else of that test may fail (checked below)"
  "Print-Job with job-hold-until|PAPPL 1.3.1 answers without job-state-reasons: its loop over the reason bits ends before job-hold-until-specified, the only reason of such a job"
)

make_account USER1
make_documents
# Info keeps the whole run in one log (PAPPL keeps a single older part)
start_app -o log-level=info
add_printer PDF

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
grep -h '^\s*FILE pwg-raster-samples' "$suite/ipp-everywhere.test" | awk '{print $2}' | sort -u | while read -r f; do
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

printer_uri=$(uri PDF "$USER1" "$USER1_PASSWORD")
run_suite() {  # run_suite LABEL TESTFILE DOCUMENT
  local out=$ARTIFACTS/ipptool-$1.txt
  (cd "$suite" && ipptool -I -t -T 60 -f "$3" "$printer_uri" "$2") >"$out" 2>&1 || true
  # Now and then PAPPL 1.3.1 closes a connection without an answer while it
  # starts a job ("0 bytes in response", "Unable to finish request"): that
  # suite runs once more, its first output kept; a second time fails below.
  if grep -q 'Unable to finish request' "$out"; then
    mv "$out" "$ARTIFACTS/ipptool-$1-dropped.txt"
    printf 'NOTE: %s: the application dropped a request; running the suite again\n' "$1" >&2
    wait_idle PDF || fail "jobs of $1 did not end"
    (cd "$suite" && ipptool -I -t -T 60 -f "$3" "$printer_uri" "$2") >"$out" 2>&1 || true
  fi
  grep -q '\[PASS\]' "$out" || { cat "$out" >&2; fail "ipptool ran no test for $1"; }
  grep -q 'cannot be read\|Unable to' "$out" && { cat "$out" >&2; fail "ipptool could not run $2 for $1"; }
  wait_idle PDF || fail "jobs of $1 did not end"
  printf '%s\n' "$out"
}

outputs=()
outputs+=("$(run_suite everywhere-pdf ipp-everywhere.test "$WORK/docs/sample.pdf")")
for doc in pdf ps jpg pwg; do
  outputs+=("$(run_suite "2.0-$doc" ipp-2.0.test "$WORK/docs/sample.$doc")")
done

summary=$ARTIFACTS/ipptool-summary.txt
: >"$summary"
unexpected=0
for out in "${outputs[@]}"; do
  printf '== %s: %s passed, %s skipped, %s failed\n' "$(basename "$out")" "$(grep -c '\[PASS\]' "$out")" \
    "$(grep -c '\[SKIP\]' "$out")" "$(grep -c '\[FAIL\]' "$out")" >>"$summary"
  while read -r line; do
    name=$(printf '%s' "$line" | sed 's/ *\[FAIL\]$//; s/^ *//')
    reason=
    for known in "${KNOWN_FAILURES[@]}"; do
      [ "${known%%|*}" = "$name" ] && reason=${known#*|}
    done
    if [ -n "$reason" ]; then
      printf '   FAIL (known) %s: %s\n' "$name" "$reason" >>"$summary"
    else
      printf '   FAIL %s\n' "$name" >>"$summary"
      unexpected=$((unexpected + 1))
    fi
  done < <(grep '\[FAIL\]' "$out" || true)
done
cat "$summary"
# The known failure of the required attributes is overrides-supported alone:
# printer-supply and the rest must be there.
missing=$(awk '/Required Operations and Attributes/ {inside = 1; next} inside && /\[(PASS|FAIL|SKIP)\]/ {inside = 0}
  inside && /EXPECTED:/ {print $2}' "${outputs[0]}" | sort -u | grep -vx 'overrides-supported' || true)
[ -z "$missing" ] || fail "ipp-everywhere.test misses required attributes: $missing"

# Every job the suites sent made its PDF: none ended aborted.
"$APP" jobs -d PDF >"$ARTIFACTS/jobs.txt" 2>&1 || true
sed 's/^/   /' "$ARTIFACTS/jobs.txt" | awk '{print $2}' | sort | uniq -c
# PAPPL refuses a raster job while it prints another (server-error-busy,
# which the suites repeat) and keeps the refused job as aborted; such a job
# never started. Any other aborted job is a failure.
[ -e "$WORK/app.log.O" ] && fail "the log was rotated: the checks below need all of it"
# PAPPL 1.3.1 may also start one job in two threads (seen in its log): a job
# submitted just as the one before it ends finds no job processing yet and
# starts the first pending one, which the ending job has started too (the
# check for a processing job comes before the new thread marks its job).
# Such a job shows "Starting print job" twice; it is reported, not counted.
for id in $(awk '$2 == "aborted" {print $1}' "$ARTIFACTS/jobs.txt"); do
  starts=$(grep -c "\[Job $id\] Starting print job" "$WORK/app.log" || true)
  if [ "$starts" -ge 2 ]; then
    printf '   job %s: started twice by PAPPL 1.3.1 (known race), ended aborted\n' "$id"
  elif [ "$starts" -eq 1 ]; then
    grep "\[Job $id\]" "$WORK/app.log" | grep -v '^D' >&2
    fail "job $id started and ended aborted"
  fi
done
# The jobs of the authenticated account became its PDFs.
[ -n "$(find "$WORK/out/$USER1" -name '*.pdf' -user "$USER1" 2>/dev/null)" ] || fail "no PDF in $USER1's directory"
[ "$unexpected" -eq 0 ] || fail "$unexpected unexpected ipptool failures (see $ARTIFACTS)"
note "conformance: all tests passed but the known failures"
