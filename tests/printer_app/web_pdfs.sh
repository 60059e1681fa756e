#!/usr/bin/env bash
# "Your PDFs" in headless Chromium and by direct requests: an account (an
# administrator, too) that printed a PostScript and a JPEG job over IPP
# sees both, downloads one (the bytes of the file on disk) and deletes the
# other (gone from disk and list); another account sees neither; no
# request (changed URL, "../", "%2e%2e", absolute paths, another account's
# record, a link planted in the account's own directory, a file that took
# the PDF's place) serves anything but the account's own published PDF;
# deleting needs a POST with the page's form token; a job without a PDF
# says why; plain HTTP is refused where the server is on the network. A
# screenshot of every page stays in the artifacts.
source "$(dirname "$0")/app_test_lib.sh"
# shellcheck source=tests/printer_app/web_lib.sh
source "$(dirname "$0")/web_lib.sh"
command -v curl >/dev/null || fail "missing curl (package curl)"

make_account ALICE
make_account BOB
make_documents
# alice administers: that shows her no other account's PDFs either.
make_admin_group "$ALICE"
start_app -o web-interface=on -o admin-group="$admins"
add_printer PDF
web=http://localhost:$PORT

source "$(dirname "$0")/ipp_post.sh"
print() {  # print USER PASSWORD JOBNAME FILE FORMAT
  ipp_post_print "$PORT" PDF "$1" "$2" "$3" "$4" "$5" || fail "the job $3 was refused"
}
print "$ALICE" "$ALICE_PASSWORD" alice-postscript "$WORK/docs/sample.ps" application/postscript
print "$ALICE" "$ALICE_PASSWORD" alice-photo "$WORK/docs/sample.jpg" image/jpeg
print "$BOB" "$BOB_PASSWORD" bob-secret "$WORK/docs/sample.pdf" application/pdf
wait_for_pdfs "$WORK/out/$ALICE" 2 || fail "the jobs of $ALICE made no two PDFs: $(ls -l "$WORK/out/$ALICE" 2>&1)"
wait_for_pdfs "$WORK/out/$BOB" 1 || fail "the job of $BOB made no PDF"
wait_idle PDF || fail "the jobs did not end"
mapfile -t alice_pdfs < <(cd "$WORK/out/$ALICE" && ls -- *.pdf)
bob_pdf=$(cd "$WORK/out/$BOB" && ls -- *.pdf)
[ "${#alice_pdfs[@]}" -eq 2 ] || fail "$ALICE has ${#alice_pdfs[@]} PDFs: ${alice_pdfs[*]}"

alice_web=http://$ALICE:$ALICE_PASSWORD@localhost:$PORT
bob_web=http://$BOB:$BOB_PASSWORD@localhost:$PORT

note "the home page says what the printer is and leads to Your PDFs"
browse home "$web/"
grep -q "ipp://localhost:$PORT/ipp/print/PDF" "$ARTIFACTS/home.html" || fail "the home page lacks the printer's address"
grep -q 'lpadmin -p' "$ARTIFACTS/home.html" || fail "the home page lacks the CUPS command"
grep -q 'href="/pdfs"' "$ARTIFACTS/home.html" || fail "the home page has no link to Your PDFs"
grep -q -e "$ALICE" -e alice-photo "$ARTIFACTS/home.html" && fail "the home page names a job or its owner"

note "$ALICE sees both PDFs, newest first, and her jobs"
browse pdfs-alice "$alice_web/pdfs"
for name in "${alice_pdfs[@]}"; do
  grep -qF ">$name</a>" "$ARTIFACTS/pdfs-alice.html" || fail "Your PDFs of $ALICE lacks $name"
done
grep -q '<td>alice-postscript</td><td>[^<]*</td><td>PDF <a href="/pdfs/file?id=' "$ARTIFACTS/pdfs-alice.html" ||
  fail "the job list of $ALICE lacks her PostScript job with its PDF"
grep -qF "$bob_pdf" "$ARTIFACTS/pdfs-alice.html" && fail "$ALICE sees $BOB's PDF"
# The links, in the order of the page.
mapfile -t links < <(sed -n '/id="pdfs"/,/<\/table>/p' "$ARTIFACTS/pdfs-alice.html" |
  grep -o 'href="/pdfs/file?id=[0-9a-f]*">[^<]*' |
  sed 's/^href="\([^"]*\)">\(.*\)$/\1 \2/')
[ "${#links[@]}" -eq 2 ] || fail "Your PDFs of $ALICE has ${#links[@]} download links"
keep_link=${links[0]%% *} keep_name=${links[0]#* }
drop_link=${links[1]%% *} drop_name=${links[1]#* }
newest=$(cd "$WORK/out/$ALICE" && ls -t -- *.pdf | head -1)
[ "$keep_name" = "$newest" ] || fail "the newest PDF ($newest) is not listed first ($keep_name)"

note "the download is the file on disk, as a PDF attachment"
code=$(curl -s -u "$ALICE:$ALICE_PASSWORD" -D "$WORK/headers" -o "$WORK/download.pdf" -w '%{http_code}' "$web$keep_link")
[ "$code" = 200 ] || fail "the download answered $code"
cmp -s "$WORK/download.pdf" "$WORK/out/$ALICE/$keep_name" || fail "the download differs from $keep_name on disk"
grep -qi '^content-type: application/pdf' "$WORK/headers" || fail "the download is not application/pdf: $(cat "$WORK/headers")"
grep -qi "^content-disposition: attachment; filename=\"$keep_name\"; filename\*=UTF-8''$keep_name" "$WORK/headers" ||
  fail "the download has no Content-Disposition: $(cat "$WORK/headers")"
cp "$WORK/headers" "$ARTIFACTS/download-headers.txt"

# token USER PASSWORD: the form token of the user's Your PDFs page (with its cookie in $WORK/jar-USER).
token() {
  curl -s -u "$1:$2" -c "$WORK/jar-$1" -b "$WORK/jar-$1" -o "$WORK/token-page-$1.html" "$web/pdfs"
  grep -m1 -o 'name="session" value="[^"]*"' "$WORK/token-page-$1.html" | sed 's/.*value="\([^"]*\)"/\1/'
}
delete() {  # delete USER PASSWORD ID TOKEN: the HTTP status of the POST
  curl -s -o /dev/null -w '%{http_code}' -u "$1:$2" -b "$WORK/jar-$1" --data-urlencode "session=$4" \
    --data-urlencode "id=$3" "$web/pdfs/delete"
}
drop_id=${drop_link#*id=}
keep_id=${keep_link#*id=}

note "deleting needs a POST with the form token"
[ "$(curl -s -o /dev/null -w '%{http_code}' -u "$ALICE:$ALICE_PASSWORD" "$web/pdfs/delete?id=$drop_id")" = 405 ] ||
  fail "a GET deleted or was not refused"
alice_token=$(token "$ALICE" "$ALICE_PASSWORD")
[ -n "$alice_token" ] || fail "Your PDFs has no form token"
code=$(delete "$ALICE" "$ALICE_PASSWORD" "$drop_id" "wrong-$alice_token")
[ "$code" = 400 ] || fail "a delete with a wrong token answered $code"
code=$(curl -s -o /dev/null -w '%{http_code}' -u "$ALICE:$ALICE_PASSWORD" -b "$WORK/jar-$ALICE" --data "id=$drop_id" \
  "$web/pdfs/delete")
[ "$code" = 400 ] || fail "a delete without a token answered $code"
[ -f "$WORK/out/$ALICE/$drop_name" ] || fail "a refused delete removed $drop_name"

note "another account neither sees nor gets nor deletes them"
browse pdfs-bob "$bob_web/pdfs"
for name in "${alice_pdfs[@]}"; do grep -qF "$name" "$ARTIFACTS/pdfs-bob.html" && fail "$BOB sees $name"; done
grep -qF ">$bob_pdf</a>" "$ARTIFACTS/pdfs-bob.html" || fail "$BOB does not see his own PDF"
[ "$(curl -s -o /dev/null -w '%{http_code}' -u "$BOB:$BOB_PASSWORD" "$web$keep_link")" = 404 ] ||
  fail "$BOB could download $ALICE's PDF"
bob_token=$(token "$BOB" "$BOB_PASSWORD")
[ "$(delete "$BOB" "$BOB_PASSWORD" "$drop_id" "$bob_token")" = 404 ] || fail "$BOB's delete of $ALICE's PDF was not refused"
[ -f "$WORK/out/$ALICE/$drop_name" ] || fail "$BOB removed $ALICE's PDF"
bob_id=$(grep -o 'href="/pdfs/file?id=[0-9a-f]*"' "$ARTIFACTS/pdfs-bob.html" | head -1 | sed 's/.*id=\([0-9a-f]*\)"/\1/')

note "$ALICE deletes one PDF: gone from disk and from the list"
[ "$(delete "$ALICE" "$ALICE_PASSWORD" "$drop_id" "$alice_token")" = 303 ] || fail "$ALICE's delete was refused"
[ -e "$WORK/out/$ALICE/$drop_name" ] && fail "$drop_name is still on disk after the delete"
[ -f "$WORK/out/$ALICE/$keep_name" ] || fail "the delete removed the other PDF"
browse pdfs-alice-after-delete "$alice_web/pdfs"
grep -qF ">$drop_name</a>" "$ARTIFACTS/pdfs-alice-after-delete.html" &&
  fail "$drop_name is still listed for download"
grep -qF "id=$drop_id" "$ARTIFACTS/pdfs-alice-after-delete.html" && fail "the deleted PDF is still offered"
grep -qF "PDF $drop_name (deleted)" "$ARTIFACTS/pdfs-alice-after-delete.html" ||
  fail "the job list does not say that the job's PDF was deleted"

note "no request serves anything but the account's own regular PDF"
get() {  # get USER PASSWORD PATH: the HTTP status; the body in $WORK/body
  curl -s --path-as-is -g -o "$WORK/body" -w '%{http_code}' -u "$1:$2" "$web$3"
}
for path in "/pdfs/file?id=../../../../etc/shadow" "/pdfs/file?id=%2e%2e%2f%2e%2e%2fetc%2fshadow" \
  "/pdfs/file?id=/etc/shadow" "/pdfs/file?id=$WORK/out/$BOB/$bob_pdf" "/pdfs/file?id=$bob_pdf" \
  "/pdfs/file?id=$bob_id" "/pdfs/file/../../../etc/shadow" "/pdfs/%2e%2e/%2e%2e/etc/shadow" "/etc/shadow" \
  "/pdfs/file?id=$keep_id/../$bob_id" "/pdfs/file?id=$keep_name"; do
  code=$(get "$ALICE" "$ALICE_PASSWORD" "$path")
  [ "$code" = 200 ] && fail "$path was served to $ALICE"
  grep -q -e '^root:' -e '%PDF' "$WORK/body" && fail "$path gave $ALICE a file"
done

note "a link $ALICE plants at her PDF's name (to /etc/shadow, to $BOB's PDF) is not followed"
published_inode=$(stat -c %i "$WORK/out/$ALICE/$keep_name")
grep -q '^root:' /etc/shadow || fail "no /etc/shadow to aim at"
for target in /etc/shadow "$WORK/out/$BOB/$bob_pdf"; do
  runuser -u "$ALICE" -- ln -sfn "$target" "$WORK/out/$ALICE/$keep_name" || fail "$ALICE cannot plant the link"
  [ "$(readlink "$WORK/out/$ALICE/$keep_name")" = "$target" ] || fail "the link to $target is not in place"
  code=$(get "$ALICE" "$ALICE_PASSWORD" "$keep_link")
  [ "$code" = 404 ] || fail "the link to $target answered $code"
  grep -q -e '^root:' -e '%PDF' "$WORK/body" && fail "the link to $target served its target"
done
# A regular file of hers in its place, the same bytes, is not the PDF that
# was published either, not even when it got the published file's inode
# number (tried a while: the file system hands freed numbers out again;
# the misses are kept meanwhile so that each try gets another number).
runuser -u "$ALICE" -- rm -f "$WORK/out/$ALICE/$keep_name"
reused=no
for round in $(seq 1 200); do
  runuser -u "$ALICE" -- cp "$WORK/download.pdf" "$WORK/out/$ALICE/$keep_name"
  [ "$(stat -c %i "$WORK/out/$ALICE/$keep_name")" = "$published_inode" ] && { reused=yes; break; }
  runuser -u "$ALICE" -- mv "$WORK/out/$ALICE/$keep_name" "$WORK/out/$ALICE/spare-$round"
done
runuser -u "$ALICE" -- sh -c 'rm -f "$1"/spare-*' sh "$WORK/out/$ALICE"
[ -f "$WORK/out/$ALICE/$keep_name" ] || runuser -u "$ALICE" -- cp "$WORK/download.pdf" "$WORK/out/$ALICE/$keep_name"
note "the replacement has the published PDF's inode number: $reused"
[ "$(get "$ALICE" "$ALICE_PASSWORD" "$keep_link")" = 404 ] || fail "a replaced PDF was served (same inode: $reused)"
browse pdfs-alice-replaced "$alice_web/pdfs"
grep -q 'gone' "$ARTIFACTS/pdfs-alice-replaced.html" || fail "a replaced PDF is not shown as gone"
[ -f "$WORK/out/$BOB/$bob_pdf" ] || fail "$BOB's PDF is gone"

note "a job that made no PDF shows the backend's reason"
# A document Ghostscript gives up on.
printf '%%!PS\n%%%%Title: (broken)\nno_such_operator_here\nshowpage\n' >"$WORK/docs/broken.ps"
print "$ALICE" "$ALICE_PASSWORD" alice-broken "$WORK/docs/broken.ps" application/postscript
wait_idle PDF || fail "the broken job did not end"
browse pdfs-alice-failed "$alice_web/pdfs"
grep -q '<td>alice-broken</td><td>[^<]*</td><td>No PDF: [A-Za-z]' "$ARTIFACTS/pdfs-alice-failed.html" ||
  fail "the job list of $ALICE does not say why her broken job made no PDF"

note "accounts that do not administer are refused a printer's page, with the way to theirs"
code=$(curl -s -o "$WORK/body" -w '%{http_code}' -u "$BOB:$BOB_PASSWORD" "$web/PDF/")
[ "$code" = 403 ] && grep -q 'href="/pdfs"' "$WORK/body" || fail "$BOB on the printer page got $code"
[ "$(curl -s -o /dev/null -w '%{http_code}' "$web/pdfs")" = 401 ] || fail "Your PDFs is shown without a login"
note "listening beyond loopback, the password pages refuse plain HTTP before any password check"
source "$(dirname "$0")/network_server_lib.sh"
start_network_server
net=http://127.0.0.2:$PORT2
code=$(curl -s -o "$WORK/body" -D "$WORK/headers" -w '%{http_code}' -u "$ALICE:$ALICE_PASSWORD" "$net/pdfs")
[ "$code" = 301 ] && grep -qi "^location: https://" "$WORK/headers" || fail "a plain GET of Your PDFs answered $code"
grep -q "$ALICE" "$WORK/body" && fail "the plain answer shows the account"
code=$(curl -s -o /dev/null -w '%{http_code}' -u "$ALICE:$ALICE_PASSWORD" --data "id=$keep_id" "$net/pdfs/delete")
[ "$code" = 426 ] || fail "a plain POST to delete answered $code"
grep -q 'Authentication of\|Authenticated as' "$WORK/app2.log" && fail "a plain request had its password checked"
[ "$(curl -s -o /dev/null -w '%{http_code}' "$net/")" = 200 ] || fail "the home page, which takes no password, is refused"
passed "web_pdfs: screenshots in $ARTIFACTS"
