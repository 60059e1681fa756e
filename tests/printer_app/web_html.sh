#!/usr/bin/env bash
# What the pages say and send, read as a browser gets them: the language,
# ids used once, a Delete button that names its file, times with their
# zone, "Cache-Control: no-store" on every page of an account (and on its
# downloads), a failed login that leads back, pages of at most 50 PDFs and
# 50 jobs, newest first, the Administration link for administrators only
# (a page that says how to become one for the others), and a home page
# whose address and CUPS command work in the mode the server runs in:
# "this machine only" on loopback, the address other machines reach (and
# the ipps one) on the network, with the README's credentials option.
source "$(dirname "$0")/app_test_lib.sh"
SEED=$5
[ -x "$SEED" ] || fail "no record seeding tool at $SEED"
command -v curl >/dev/null || fail "missing curl (package curl)"
source "$(dirname "$0")/ipp_post.sh"

make_account ALICE
make_account BOB
make_documents
make_admin_group "$ALICE"
# More PDFs than a page lists, older than the real ones: the flood of an
# account is paged, the real PDFs printed after it come first.
"$SEED" "$VELLUMIX_APP_DIR/job-records" "$BOB" 120 "$(id -u "$BOB")" || fail "cannot add $BOB's records"
start_app -o web-interface=on -o admin-group="$admins"
add_printer PDF
print() {  # print USER PASSWORD JOBNAME FILE FORMAT
  ipp_post_print "$PORT" PDF "$1" "$2" "$3" "$4" "$5" || fail "the job $3 was refused"
}
print "$ALICE" "$ALICE_PASSWORD" alice-report "$WORK/docs/sample.pdf" application/pdf
print "$ALICE" "$ALICE_PASSWORD" alice-photo "$WORK/docs/sample.jpg" image/jpeg
print "$BOB" "$BOB_PASSWORD" bob-latest "$WORK/docs/sample.pdf" application/pdf
wait_for_pdfs "$WORK/out/$ALICE" 2 || fail "the jobs of $ALICE made no two PDFs"
wait_for_pdfs "$WORK/out/$BOB" 1 || fail "the job of $BOB made no PDF"
wait_idle PDF || fail "the jobs did not end"
web=http://localhost:$PORT

get() {  # get NAME PATH [curl options]: the status; NAME.html and NAME.headers in the artifacts
  local name=$1 path=$2
  shift 2
  curl -s -o "$ARTIFACTS/$name.html" -D "$ARTIFACTS/$name.headers" -w '%{http_code}' "$@" "$web$path"
}
no_store() {  # no_store NAME: the answer forbids caches to keep it
  grep -qi '^cache-control: .*no-store' "$ARTIFACTS/$1.headers" || fail "$1 may be cached: $(cat "$ARTIFACTS/$1.headers")"
}
valid_page() {  # valid_page NAME: a language, each id once
  grep -q '<html lang="en"' "$ARTIFACTS/$1.html" || fail "$1 does not name its language"
  local twice
  twice=$( (grep -o ' id="[^"]*"' "$ARTIFACTS/$1.html" || true) | sort | uniq -d | head -3 | tr '\n' ' ')
  [ -z "$twice" ] || fail "$1 uses ids more than once: $twice"
  grep -o '<img [^>]*>' "$ARTIFACTS/$1.html" | grep -v ' alt="' | grep -q . && fail "$1 has an image without alt text"
  return 0
}

note "Your PDFs of $ALICE: valid, not to be cached, buttons that name their files, times with their zone"
[ "$(get pdfs-alice /pdfs -u "$ALICE:$ALICE_PASSWORD")" = 200 ] || fail "Your PDFs of $ALICE was refused"
[ "$(grep -c '/pdfs/delete' "$ARTIFACTS/pdfs-alice.html")" -ge 2 ] || fail "Your PDFs of $ALICE has no two delete forms"
valid_page pdfs-alice
no_store pdfs-alice
for name in $(cd "$WORK/out/$ALICE" && ls -- *.pdf); do
  grep -qF "aria-label=\"Delete $name\"" "$ARTIFACTS/pdfs-alice.html" || fail "no Delete button names $name"
done
grep -Eq '<td>alice-report</td><td>20[0-9]{2}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}(:[0-9]{2})? ([A-Z]{3,5}|[+-][0-9]{4})</td>' \
  "$ARTIFACTS/pdfs-alice.html" || fail "the job's time has no zone"
grep -q 'href="/system"' "$ARTIFACTS/pdfs-alice.html" || fail "the administrator $ALICE has no Administration link"

note "a download is not to be cached either"
link=$(grep -o 'href="/pdfs/file?id=[0-9a-f]*"' "$ARTIFACTS/pdfs-alice.html" | head -1 | sed 's/href="\(.*\)"/\1/')
[ -n "$link" ] || fail "Your PDFs of $ALICE has no download link"
[ "$(get download "$link" -u "$ALICE:$ALICE_PASSWORD")" = 200 ] || fail "the download was refused"
head -c 5 "$ARTIFACTS/download.html" | grep -q '%PDF-' || fail "the download is no PDF"
no_store download

note "a failed login leads back: to try again and to the home page"
for how in none wrong; do
  if [ "$how" = none ]; then code=$(get login-$how /pdfs); else code=$(get login-$how /pdfs -u "$ALICE:wrong-password"); fi
  [ "$code" = 401 ] || fail "a login ($how) answered $code"
  grep -qi '^www-authenticate: basic' "$ARTIFACTS/login-$how.headers" || fail "the 401 ($how) asks for no login"
  grep -q "$ALICE_PASSWORD" "$ARTIFACTS/login-$how.html" && fail "the failed login page shows the password"
  grep -q 'href="/pdfs"' "$ARTIFACTS/login-$how.html" || fail "the failed login ($how) has no link to try again"
  grep -q 'href="/"' "$ARTIFACTS/login-$how.html" || fail "the failed login ($how) has no link home"
  valid_page login-$how
  no_store login-$how
done

note "Your PDFs of $BOB: 50 PDFs and 50 jobs a page, newest first; the next pages exist"
[ "$(get pdfs-bob /pdfs -u "$BOB:$BOB_PASSWORD")" = 200 ] || fail "Your PDFs of $BOB was refused"
valid_page pdfs-bob
bob_pdf=$(cd "$WORK/out/$BOB" && ls -- *.pdf)
rows() { sed -n "/id=\"$1\"/,/<\/table>/p" "$ARTIFACTS/$2.html" | grep -c '^<tr' || true; }
[ "$(rows pdfs pdfs-bob)" = 50 ] || fail "page 1 lists $(rows pdfs pdfs-bob) PDFs, not 50"
[ "$(rows jobs pdfs-bob)" = 50 ] || fail "page 1 lists $(rows jobs pdfs-bob) jobs, not 50"
# sed stops at the first row itself: a reader that quit early would end
# a writer with SIGPIPE, which pipefail takes for a failed check.
first_row=$(sed -n '/id="pdfs"/,/<\/table>/{/^<tr/{p;q}}' "$ARTIFACTS/pdfs-bob.html")
grep -qF ">$bob_pdf</a>" <<<"$first_row" || fail "the newest PDF ($bob_pdf) is not the first of page 1: $first_row"
grep -q 'seeded-120\.pdf' "$ARTIFACTS/pdfs-bob.html" || fail "page 1 lacks the newest seeded PDF"
grep -q 'seeded-71\.pdf' "$ARTIFACTS/pdfs-bob.html" && fail "page 1 lists a 51st PDF"
grep -q 'href="/pdfs?page=2' "$ARTIFACTS/pdfs-bob.html" || fail "page 1 has no link to page 2"
grep -q 'href="/pdfs?[^"]*jobs=2' "$ARTIFACTS/pdfs-bob.html" || fail "page 1 has no link to the next jobs"
[ "$(get pdfs-bob-3 '/pdfs?page=3&jobs=3' -u "$BOB:$BOB_PASSWORD")" = 200 ] || fail "page 3 was refused"
grep -q 'seeded-1\.pdf' "$ARTIFACTS/pdfs-bob-3.html" || fail "the last page lacks the oldest PDF"
grep -q '<td>seeded-1</td>' "$ARTIFACTS/pdfs-bob-3.html" || fail "the last page lacks the oldest job"
[ "$(rows pdfs pdfs-bob-3)" = 21 ] || fail "page 3 lists $(rows pdfs pdfs-bob-3) PDFs, not the last 21"
grep -q 'href="/system"' "$ARTIFACTS/pdfs-bob.html" && fail "$BOB, no administrator, gets an Administration link"

note "an account that does not administer learns how to become an administrator, on every administration page"
for page in system:/system printer:/PDF/ printer-jobs:/PDF/jobs; do
  name=${page%%:*}-bob path=${page#*:}
  code=$(get "$name" "$path" -u "$BOB:$BOB_PASSWORD")
  [ "$code" = 403 ] || fail "$path answered $BOB $code"
  grep -q 'admin-group' "$ARTIFACTS/$name.html" || fail "$path does not say how to become an administrator"
  grep -q 'href="/pdfs"' "$ARTIFACTS/$name.html" || fail "$path does not lead $BOB to Your PDFs"
  grep -q -e 'Configuration' -e 'alice-report' "$ARTIFACTS/$name.html" && fail "$BOB sees the settings or jobs on $path"
  valid_page "$name"
  no_store "$name"
done

note "the home page on loopback: a local address, for this machine only, and the README's command"
[ "$(curl -s -o "$ARTIFACTS/home.html" -w '%{http_code}' "http://127.0.0.1:$PORT/")" = 200 ] || fail "no home page"
valid_page home
grep -qF "<code class=\"address\">ipp://localhost:$PORT/ipp/print/PDF</code>" "$ARTIFACTS/home.html" ||
  fail "the home page lacks the local address: $(grep -o 'ipp[s]*://[^<]*' "$ARTIFACTS/home.html" | head -3)"
grep -qi 'this machine only' "$ARTIFACTS/home.html" || fail "the home page does not say the printer serves this machine only"
grep -q 'another machine' "$ARTIFACTS/home.html" && fail "the home page offers the printer to other machines"
command="lpadmin -p 'PDF' -E -m everywhere -v 'ipp://localhost:$PORT/ipp/print/PDF' -o auth-info-required=username,password -o printer-op-policy=authenticated"
grep -qF "$command" "$ARTIFACTS/home.html" || fail "the home page's command is not the README's: $(grep -o 'lpadmin[^<]*' "$ARTIFACTS/home.html")"
grep -q 'href="/system"' "$ARTIFACTS/home.html" || fail "the home page has no way to the administration of an admin group"

note "a printer whose name has a space: the home page gives the path PAPPL serves it at, and a queue name CUPS takes"
add_printer "Office PDF"
[ "$(curl -s -o "$ARTIFACTS/home-space.html" -w '%{http_code}' "http://127.0.0.1:$PORT/")" = 200 ] || fail "no home page"
shown=$(grep -o "ipp://localhost:$PORT/ipp/print/Office[^<]*" "$ARTIFACTS/home-space.html" | head -n 1)
[ "$shown" = "ipp://localhost:$PORT/ipp/print/Office_PDF" ] || fail "the home page's address of \"Office PDF\" is $shown"
request "http://localhost:$PORT/ipp/print/Office_PDF" Get-Printer-Attributes --show status | grep -q '^status=successful-ok' ||
  fail "the address the home page gives for \"Office PDF\" does not answer"
grep -qF "lpadmin -p 'Office_PDF' -E -m everywhere -v 'ipp://localhost:$PORT/ipp/print/Office_PDF'" "$ARTIFACTS/home-space.html" ||
  fail "the home page's command for \"Office PDF\": $(grep -o "lpadmin -p 'Office[^<]*" "$ARTIFACTS/home-space.html")"

note "the home page on the network: the address other machines reach, and the ipps one"
source "$(dirname "$0")/network_server_lib.sh"
start_network_server
VELLUMIX_APP_DIR=$WORK/app2 "$APP" add -d Office -m vellumix -v vellumix:/ || fail "cannot add a printer to the second server"
[ "$(curl -s -o "$ARTIFACTS/home-network.html" -w '%{http_code}' "http://127.0.0.2:$PORT2/")" = 200 ] ||
  fail "no home page on the network server"
valid_page home-network
grep -qi 'this machine only' "$ARTIFACTS/home-network.html" && fail "the network server says it serves this machine only"
host=$(grep -o "ipps://[^:/<]*:$PORT2/ipp/print/Office" "$ARTIFACTS/home-network.html" | head -1 | sed 's|ipps://\([^:]*\):.*|\1|')
[ -n "$host" ] || fail "the network home page lacks the ipps address: $(grep -o 'ipp[s]*://[^<]*' "$ARTIFACTS/home-network.html")"
[ "$host" != 127.0.0.2 ] || fail "the network home page names the address this page was reached by"
grep -qF "ipp://$host:$PORT2/ipp/print/Office" "$ARTIFACTS/home-network.html" || fail "the network home page lacks the ipp address"
grep -qF -e "-v 'ipps://$host:$PORT2/ipp/print/Office' -o auth-info-required=username,password" "$ARTIFACTS/home-network.html" ||
  fail "the network home page's command is not the ipps one with credentials"
passed "web_html: pages in $ARTIFACTS"
