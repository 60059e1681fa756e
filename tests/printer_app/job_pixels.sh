#!/usr/bin/env bash
# The CPU of a raster or picture job is bounded by its pixels: with
# max-job-pixels set low, a raster document whose pages together pass it,
# a 15000 x 15000 page of a few kilobytes of run-length data and a picture
# larger than it are each aborted before their pixels are converted, with a
# job-state-message that names the setting; they leave no PDF, and the next
# job prints.
source "$(dirname "$0")/app_test_lib.sh"

make_account ALICE
LIMIT=200000
start_app -o max-job-pixels=$LIMIT
add_printer PDF
url=http://localhost:$PORT/ipp/print/PDF
auth=(--auth "$ALICE:$ALICE_PASSWORD")
print_doc() {  # print_doc NAME FORMAT FILE: the new job's id
  local out
  out=$(request "$url" Print-Job --attr "operation:name:job-name=$1" --attr "operation:mime:document-format=$2" \
    --show job-id "${auth[@]}" --file "$3")
  sed -n 's/^job-id=//p' <<<"$out"
}
job_attr() {  # job_attr ID NAME
  request "$url" Get-Job-Attributes --attr "operation:integer:job-id=$1" --show "$2" "${auth[@]}" |
    sed -n "s/^$2=//p"
}
job_state() {  # job_state ID: its job-state's keyword
  local state
  state=$(job_attr "$1" job-state)
  case $state in 7) state=canceled ;; 8) state=aborted ;; 9) state=completed ;; esac
  printf '%s\n' "$state"
}
wait_job_end() {
  local round
  for round in $(seq 1 1200); do
    case $(job_state "$1") in completed | aborted | canceled) return 0 ;; esac
    sleep 0.1
  done
  return 1
}
pdfs() { { find "$WORK/out/$ALICE" -name '*.pdf' 2>/dev/null || true; } | wc -l; }
made_pdfs() { { find "$VELLUMIX_APP_DIR" -name 'vellumix-*.pdf' 2>/dev/null || true; } | wc -l; }

# Pages of 144 x 144 points at 150 dpi: 300 x 300 = 90000 pixels each.
page_ps() { printf '%%!PS\n<< /PageSize [144 144] >> setpagedevice\n1 1 %d { pop showpage } for\n' "$1"; }
page_ps 3 >"$WORK/docs/three.ps"
page_ps 2 >"$WORK/docs/two.ps"
for n in three two; do
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -r150 -sOutputFile="$WORK/docs/$n.pwg" "$WORK/docs/$n.ps" \
    >>"$WORK/gs.log" 2>&1 || fail "gs made no raster"
done
# One page of 15000 x 15000 white grey pixels, run-length coded: a line is
# 118 runs, and each coded line stands for 256 lines.
/usr/bin/python3 - "$WORK/docs/two.pwg" "$WORK/docs/huge.pwg" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read()[:4 + 1796])
struct.pack_into(">II", data, 4 + 372, 15000, 15000)    # cupsWidth, cupsHeight
struct.pack_into(">III", data, 4 + 384, 8, 8, 15000)    # cupsBitsPerColor, cupsBitsPerPixel, cupsBytesPerLine
struct.pack_into(">II", data, 4 + 396, 0, 18)           # cupsColorOrder chunky, cupsColorSpace sGray
struct.pack_into(">I", data, 4 + 420, 1)                # cupsNumColors
line = b"".join(bytes([min(128, 15000 - x) - 1, 255]) for x in range(0, 15000, 128))
body = b"".join(bytes([min(256, 15000 - y) - 1]) + line for y in range(0, 15000, 256))
open(sys.argv[2], "wb").write(bytes(data) + body)
PY
huge_bytes=$(stat -c %s "$WORK/docs/huge.pwg")
header=$(/usr/bin/python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); print(*struct.unpack_from(">II",d,376))' "$WORK/docs/huge.pwg")
[ "$header" = "15000 15000" ] && [ "$huge_bytes" -lt 65536 ] || fail "the run-length page is not 15000 x 15000 in a few KB: $header, $huge_bytes bytes"
# Pictures: 600 x 400 = 240000 pixels, past the limit; 400 x 400 within it.
convert -size 600x400 gradient:red-blue "$WORK/docs/big.png"
convert -size 400x400 gradient:red-blue "$WORK/docs/small.jpg"

expect_refused() {  # expect_refused NAME FORMAT FILE: aborted for its pixels, then a job that fits prints
  local id message before
  before=$(pdfs)
  id=$(print_doc "$1" "$2" "$3")
  [ -n "$id" ] || fail "no job for $1"
  wait_job_end "$id" || fail "the job of $1 did not end"
  [ "$(job_state "$id")" = aborted ] || fail "the job of $1 was not refused: $(job_state "$id")"
  message=$(job_attr "$id" job-state-message)
  grep -q "more than $LIMIT pixels in one job (max-job-pixels)" <<<"$message" ||
    fail "the job of $1 does not say why it was refused: $message"
  [ "$(pdfs)" -eq "$before" ] || fail "the refused job of $1 made a PDF"
  [ "$(made_pdfs)" -eq 0 ] || fail "the refused job of $1 left its PDF in the spool"
  id=$(print_doc "after-$1" "$4" "$5")
  [ -n "$id" ] || fail "no job after $1"
  wait_job_end "$id" || fail "the job after $1 did not end"
  [ "$(job_state "$id")" = completed ] || fail "the job after $1 did not print: $(job_attr "$id" job-state-message)"
  [ "$(pdfs)" -eq $((before + 1)) ] || fail "the job after $1 made no PDF"
  note "  $1: refused with \"$message\"; the next job printed"
}
note "raster pages that together pass max-job-pixels"
expect_refused three.pwg image/pwg-raster "$WORK/docs/three.pwg" image/pwg-raster "$WORK/docs/two.pwg"
note "one 15000 x 15000 run-length page of $huge_bytes bytes"
expect_refused huge.pwg image/pwg-raster "$WORK/docs/huge.pwg" image/jpeg "$WORK/docs/small.jpg"
note "a picture larger than max-job-pixels"
expect_refused big.png image/png "$WORK/docs/big.png" image/pwg-raster "$WORK/docs/two.pwg"
kill -0 "$APP_PID" 2>/dev/null || fail "the server is gone"
passed "job pixels: raster documents and pictures past max-job-pixels refused, later jobs printed"
