#!/usr/bin/env bash
# A document of tens of MB sent with the credentials in the printer URI
# (ipp://user:password@...). The client learns that it must authenticate
# only from a 401, after PAPPL 1.3.1 has already answered 100 Continue and
# taken the document: the job must still print after that one 401, with no
# loop of answers, and the PDF must be the account's.
source "$(dirname "$0")/app_test_lib.sh"

make_account USER1
start_app -o log-level=info
add_printer PDF
# Noise does not compress: some 20 MB of JPEG.
convert -size 4000x3000 xc: +noise Random -quality 92 "$WORK/docs/big.jpg" || fail "cannot make the big JPEG"
size=$(stat -c %s "$WORK/docs/big.jpg")
[ "$size" -gt 10000000 ] || fail "the big JPEG has only $size bytes"
cat >"$WORK/big.test" <<'TEST'
{
	NAME "Print-Job of a big JPEG"
	OPERATION Print-Job
	GROUP operation-attributes-tag
	ATTR charset attributes-charset utf-8
	ATTR naturalLanguage attributes-natural-language en
	ATTR uri printer-uri $uri
	ATTR name requesting-user-name $user
	ATTR name job-name "big-upload"
	ATTR mimeMediaType document-format image/jpeg
	FILE $filename
	STATUS successful-ok
}
TEST
before=$(grep -c ' Unauthorized' "$WORK/app.log" || true)
timeout 300 ipptool -t -T 120 -d user="$USER1" -f "$WORK/docs/big.jpg" "$(uri PDF "$USER1" "$USER1_PASSWORD")" \
  "$WORK/big.test" >"$ARTIFACTS/ipptool.txt" 2>&1 </dev/null || status=$?
unauthorized=$(( $(grep -c ' Unauthorized' "$WORK/app.log" || true) - before ))
note "big upload: $size bytes, $unauthorized 401 answers"
[ "${status:-0}" -eq 0 ] || fail "the Print-Job of $size bytes failed ($unauthorized 401 answers): $(tail -n 5 "$ARTIFACTS/ipptool.txt")"
# The fault this guards against needs the 401 first: it came.
[ "$unauthorized" -ge 1 ] || fail "ipptool sent the credentials at once: nothing was shown"
[ "$unauthorized" -le 1 ] || fail "$unauthorized 401 answers for one job"
wait_for_pdfs "$WORK/out/$USER1" 1 || fail "no PDF of the big JPEG"
[ -f "$WORK/out/$USER1/big-upload.pdf" ] || fail "the PDF is not named after the job: $(ls "$WORK/out/$USER1")"
passed "big upload: printed after one 401"
