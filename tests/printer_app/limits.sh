#!/usr/bin/env bash
# Floods and bombs: idle connections past PAPPL's old client limit leave the
# local socket answering; documents larger than max-upload-size, pictures
# and raster pages larger than max-image-width/height and raster documents
# with more than max-raster-pages pages are refused with a clear status,
# without their data on disk, and the server stays up.
source "$(dirname "$0")/app_test_lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)

make_account ALICE
make_documents
# A small machine: 1024 descriptors, where PAPPL 1.3.1 would stop at 512
# clients and turn off every listener, the local socket included.
ulimit -Sn 1024
ulimit -Hn 1024
start_app -o max-upload-size=1M -o max-image-width=4000 -o max-image-height=4000 -o max-raster-pages=2
add_printer PDF
url=http://localhost:$PORT/ipp/print/PDF
auth=(--auth "$ALICE:$ALICE_PASSWORD")
print_doc() {  # print_doc NAME FORMAT [ipp_request options]
  local name=$1 format=$2
  shift 2
  request "$url" Print-Job --attr "operation:name:job-name=$name" --attr "operation:mime:document-format=$format" \
    --show job-id --show job-state "${auth[@]}" "$@"
}
job_state() { "$APP" jobs -d PDF | awk -v id="$1" '$1 == id {print $2}'; }
wait_job_end() {
  local round
  for round in $(seq 1 600); do
    case $(job_state "$1") in completed | aborted | canceled) return 0 ;; esac
    sleep 0.1
  done
  return 1
}
alive() {
  kill -0 "$APP_PID" 2>/dev/null || fail "the server is gone"
  timeout 5 "$APP" printers >/dev/null || fail "the local socket does not answer"
}

note "idle connections from one user past the old client limit"
coproc FLOOD { runuser -u "$ALICE" -- /usr/bin/python3 "$HERE/idle_clients.py" 127.0.0.1 "$PORT" 700 1; }
read -r word opened <&"${FLOOD[0]}" || fail "the flood did not start"
sleep 2
established=$(ss -Htn state established "( sport = :$PORT )" | wc -l)
timeout 5 "$APP" printers >"$WORK/printers.txt" 2>&1 || fail "the local socket did not answer within 5 s with $established idle connections"
[ "$opened" -ge 700 ] && [ "$established" -ge 700 ] || fail "only $opened connections opened, $established established"
grep -qx PDF "$WORK/printers.txt" || fail "the local socket's answer lacks the printer"
out=$(request "$url" Get-Printer-Attributes --show printer-state)
grep -q '^status=successful-ok' <<<"$out" || fail "the network listener did not answer: $out"
exec {FLOOD[1]}>&-
wait "$FLOOD_PID" 2>/dev/null || true
note "  $established idle connections; the local socket and the port answered"

note "a document larger than max-upload-size"
head -c 3M /dev/urandom >"$WORK/docs/big.bin"
{ head -c 8 "$WORK/docs/sample.pdf"; cat "$WORK/docs/big.bin"; } >"$WORK/docs/big.pdf"
out=$(print_doc declared-big application/pdf --file "$WORK/docs/big.pdf")
grep -q 'http=413' <<<"$out" || fail "a declared 3 MB document was not refused as too large: $out"
out=$(print_doc chunked-big application/pdf --zeros $((5 << 20)) --file "$WORK/docs/sample.pdf")
grep -q '^status=server-error\|^status=0x05\|^status=client-error' <<<"$out" || fail "a chunked 5 MB document was taken: $out"
largest=$(find "$VELLUMIX_APP_DIR/spool" -type f -printf '%s\n' 2>/dev/null | sort -n | tail -n 1)
[ "${largest:-0}" -le $((1 << 20)) ] || fail "a spooled file of $largest bytes, past the limit"
"$APP" jobs -d PDF | grep -q ' completed .*chunked-big' && fail "the chunked document's job completed"
alive

note "pictures larger than max-image-width or max-image-height"
convert -size 4500x300 xc:white "$WORK/docs/wide.jpg"
convert -size 300x4500 xc:white "$WORK/docs/tall.png"
for doc in wide.jpg:image/jpeg tall.png:image/png; do
  out=$(print_doc "${doc%%:*}" "${doc#*:}" --file "$WORK/docs/${doc%%:*}")
  id=$(sed -n 's/^job-id=//p' <<<"$out")
  [ -n "$id" ] || fail "no job for ${doc%%:*}: $out"
  wait_job_end "$id" || fail "the job of ${doc%%:*} did not end"
  [ "$(job_state "$id")" = aborted ] || fail "the job of ${doc%%:*} was not refused: $(job_state "$id")"
  grep -q "larger than this server takes" "$WORK/app.log" || fail "the log does not say why ${doc%%:*} was refused"
done
[ "$(find "$WORK/out/$ALICE" -name '*.pdf' 2>/dev/null | wc -l)" -eq 0 ] || fail "a refused picture made a PDF"
alive

note "raster pages larger than the limits, and more pages than max-raster-pages"
printf '%%!PS\n<< /PageSize [144 144] >> setpagedevice\n1 1 3 { pop showpage } for\n' >"$WORK/docs/three.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -r150 -sOutputFile="$WORK/docs/three.pwg" "$WORK/docs/three.ps" \
  >>"$WORK/gs.log" 2>&1 || fail "gs made no raster"
# The same page with a header that claims 20000 × 20000 pixels: run-length
# data would make a few bytes into 400 MB a page.
/usr/bin/python3 - "$WORK/docs/sample.pwg" "$WORK/docs/huge.pwg" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
struct.pack_into(">II", data, 4 + 372, 20000, 20000)
bpp = struct.unpack_from(">I", data, 4 + 388)[0]
struct.pack_into(">I", data, 4 + 392, 20000 * bpp // 8)
open(sys.argv[2], "wb").write(bytes(data[:4 + 1796 + 64]))
PY
for doc in huge.pwg three.pwg; do
  out=$(print_doc "$doc" image/pwg-raster --file "$WORK/docs/$doc")
  id=$(sed -n 's/^job-id=//p' <<<"$out")
  [ -n "$id" ] || fail "no job for $doc: $out"
  wait_job_end "$id" || fail "the job of $doc did not end"
  [ "$(job_state "$id")" = aborted ] || fail "the job of $doc was not refused: $(job_state "$id")"
done
# PAPPL itself refuses a raster page larger than the job's media; the
# application's own check is on the page PAPPL then hands over.
grep -q "more than 2 pages (max-raster-pages)" "$WORK/app.log" || fail "the log does not name the page limit"
[ "$(find "$WORK/out/$ALICE" -name '*.pdf' 2>/dev/null | wc -l)" -eq 0 ] || fail "a refused raster document made a PDF"
alive

note "within the limits, jobs still print"
out=$(print_doc fits application/pdf --file "$WORK/docs/sample.pdf")
grep -q '^status=successful-ok' <<<"$out" || fail "a small PDF was refused: $out"
wait_for_pdfs "$WORK/out/$ALICE" 1 || fail "the small PDF did not land"
passed "limits: all checks passed"
