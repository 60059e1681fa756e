#!/usr/bin/env bash
# A job is its owner's and the administrators', whatever form a request
# names it in: every job operation PAPPL lists, sent by another account and
# by an unauthenticated client with the job's id beside printer-uri, by
# job-uri alone, with a decoy job-id beside it, with a percent-encoded,
# a lower-case or a default-printer path, and naming a job of another
# printer, is refused and leaves the job and the owner's PDF as they were;
# the same requests of the owner and of an administrator reach the job.
source "$(dirname "$0")/app_test_lib.sh"

command -v pdftotext >/dev/null || fail "missing pdftotext (package poppler-utils)"
make_account OWNER
make_account OTHER
make_account ADMIN
make_documents
make_admin_group "$ADMIN"
export VELLUMIX_APP_BACKEND_CONFIG_DIR=$TEST_ROOT/etc/cups
start_app -o admin-group="$admins" -o anonymous-printer=Anon
# PDF is the first printer: the default one, which /ipp/print/ID names.
add_printer PDF
add_printer Other
add_printer Anon
: >"$ARTIFACTS/requests.txt"

# The other account's document, told apart from the owner's by its text.
printf '%%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (NOT-THE-OWNERS-DOCUMENT) show showpage\n' \
  >"$WORK/docs/other.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$WORK/docs/other.pdf" "$WORK/docs/other.ps"

# req CALLER OPERATION URL [ipp_request.py arguments]: the answer's lines
# ("status=... http=..." first). CALLER is owner, other, admin or anonymous.
req() {
  local caller=$1 op=$2 url=$3 auth=()
  shift 3
  case $caller in
    owner) auth=(--auth "$OWNER:$OWNER_PASSWORD") ;;
    other) auth=(--auth "$OTHER:$OTHER_PASSWORD") ;;
    admin) auth=(--auth "$ADMIN:$ADMIN_PASSWORD") ;;
  esac
  local out
  out=$(request "$url" "$op" "${auth[@]}" "$@" 2>&1) || out="error: $out"
  printf '== %s %s %s %s\n%s\n' "$caller" "$op" "$url" "$*" "$out" >>"$ARTIFACTS/requests.txt"
  printf '%s\n' "$out"
}
base=ipp://localhost:$PORT/ipp/print
pdf_doc=(--attr operation:mime:document-format=application/pdf)

# held_job CALLER PRINTER NAME / open_job CALLER PRINTER NAME: the id of a
# new job, printed and held, or made with Create-Job and left open.
held_job() {
  local out
  out=$(req "$1" Print-Job "$base/$2" --attr "operation:name:job-name=$3" "${pdf_doc[@]}" \
    --attr job:keyword:job-hold-until=indefinite --file "$WORK/docs/sample.pdf" --show job-id)
  sed -n 's/^job-id=//p' <<<"$out" | grep -x '[0-9]*' || fail "no held job $3 on $2: $out"
}
open_job() {
  local out
  out=$(req "$1" Create-Job "$base/$2" --attr "operation:name:job-name=$3" --show job-id)
  sed -n 's/^job-id=//p' <<<"$out" | grep -x '[0-9]*' || fail "no open job $3 on $2: $out"
}
# job_state PRINTER ID: the job's state as root lists it.
job_state() { "$APP" jobs -d "$1" | awk -v id="$2" '$1 == id {print $2; exit}'; }
# settled PRINTER: no job of the printer waits to run or runs (bounded).
settled() {
  local _
  for _ in $(seq 1 1200); do
    "$APP" jobs -d "$1" | awk '{print $2}' | grep -qx -e pending -e processing || return 0
    sleep 0.1
  done
  return 1
}
pdfs_hash() { (cd "$WORK/out" && find . -type f -print0 | sort -z | xargs -0r sha256sum); }

# The forms a request can name a job in: FORM|PRINTER the job is on.
forms="printer-uri|PDF
job-uri|PDF
decoy-job-id|PDF
percent-encoded|PDF
lower-case|PDF
default-printer|PDF
other-printer|Other"
# target FORM PRINTER ID: sets URL and NAMING, the request's URL and the
# arguments that name job ID of PRINTER. A decoy is a job of the other
# account's own, on PDF.
target() {
  local form=$1 printer=$2 id=$3
  URL=$base/PDF
  case $form in
    printer-uri) URL=$base/$printer NAMING=(--attr "operation:integer:job-id=$id") ;;
    job-uri) NAMING=(--no-printer-uri --attr "operation:uri:job-uri=$base/$printer/$id") ;;
    decoy-job-id | other-printer)
      NAMING=(--no-printer-uri --attr "operation:uri:job-uri=$base/$printer/$id" --attr "operation:integer:job-id=$DECOY") ;;
    percent-encoded) NAMING=(--no-printer-uri --attr "operation:uri:job-uri=$base/$printer%2F$id") ;;
    lower-case) NAMING=(--no-printer-uri --attr "operation:uri:job-uri=$base/${printer,,}/$id") ;;
    default-printer) NAMING=(--no-printer-uri --attr "operation:uri:job-uri=$base/$id") ;;
    *) fail "no form $form" ;;
  esac
}
# The job operations PAPPL lists (Create-Job-Subscriptions below, by
# notify-job-id): OPERATION|JOB (held or open)|further arguments.
operations="Get-Job-Attributes|held|--show job-name --show job-originating-user-name
Hold-Job|held|
Release-Job|held|
Cancel-Job|held|
Close-Job|open|
Send-Document|open|--attr operation:boolean:last-document=true --attr operation:mime:document-format=application/pdf"

# send_to CALLER FORM PRINTER ID OPERATION EXTRA DOCUMENT: the operation of
# the table on job ID of PRINTER, named in FORM; its answer in $out.
send_to() {
  local caller=$1 form=$2 printer=$3 id=$4 op=$5 extra=$6 document=()
  target "$form" "$printer" "$id"
  [ "$op" = Send-Document ] && document=(--file "$7")
  # shellcheck disable=SC2086 # the table's arguments are words
  out=$(req "$caller" "$op" "$URL" "${NAMING[@]}" $extra "${document[@]}")
}

note "the owner's PDF"
req owner Print-Job "$base/PDF" --attr operation:name:job-name=report "${pdf_doc[@]}" \
  --file "$WORK/docs/sample.pdf" | grep -q '^status=successful-ok' || fail "the owner could not print"
wait_for_pdfs "$WORK/out/$OWNER" 1 || fail "the owner's report made no PDF"

note "the owner's jobs of each form: held ones and open ones"
declare -A HELD OPEN
while IFS='|' read -r form printer; do
  for who in owner admin; do
    HELD[$form.$who]=$(held_job owner "$printer" "held-$form-$who")
    # The open job the others try to fill has the name of the owner's PDF.
    name=report
    [ "$who" = admin ] && name=admin-sent-$form
    OPEN[$form.$who]=$(open_job owner "$printer" "$name")
  done
done <<<"$forms"
# The decoy: a job of the other account's own, with an id that no job of
# the other printer has.
DECOY=$(open_job other PDF others-own-job)
before=$(pdfs_hash)
[ -n "$before" ] || fail "no PDF to watch"

failures=0
# miss MESSAGE: a request that got the wrong answer; the table goes on.
miss() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}
# expect WANT CALLER OPERATION: checks the answer in $out. WANT is 200 (the
# operation itself succeeded), 401 or 403 (refused before it).
expect() {
  local want=$1 line
  line=$(head -n 1 <<<"$out")
  case $want in
    200) [ "$line" = "status=successful-ok http=200" ] ;;
    *) [ "$line" = "status=none http=$want" ] ;;
  esac || miss "$4 $3 as $2: $line, expected $want"
}

note "each job operation in each form, as the other account and without credentials"
while IFS='|' read -r form printer; do
  for caller in other anonymous; do
    want=403
    [ "$caller" = anonymous ] && want=401
    while IFS='|' read -r op job extra; do
      id=${HELD[$form.owner]}
      [ "$job" = open ] && id=${OPEN[$form.owner]}
      # The target is there, as its owner left it.
      state=$(job_state "$printer" "$id")
      [ "$state" = pending-held ] || fail "the target of $op ($form) is not a held job: ${state:-gone}"
      send_to "$caller" "$form" "$printer" "$id" "$op" "$extra" "$WORK/docs/other.pdf"
      expect "$want" "$caller" "$op" "$form"
      ! grep -q -e "=$OWNER\$" -e "held-$form" <<<"$out" || miss "$caller's $op ($form) read the owner's job: $out"
    done <<<"$operations"
  done
  printf '  %-16s refused\n' "$form"
done <<<"$forms"

note "Create-Job-Subscriptions for the owner's job, by notify-job-id"
subscription=(--attr subscription:keyword:notify-pull-method=ippget --attr subscription:keyword:notify-events=job-completed)
# FORM|PRINTER|notify-job-id|further arguments|OWNER OTHER ANONYMOUS ADMIN
subscriptions="own-printer|PDF|${HELD[printer-uri.owner]}||200 403 401 200
other-printer|Other|${HELD[other-printer.owner]}||200 403 401 200
decoy-after|PDF|${HELD[printer-uri.owner]}|--attr subscription:integer:notify-job-id=$DECOY|200 403 401 200
no-such-job|PDF|99999||403 403 401 client-error-not-found"
while IFS='|' read -r form printer id extra wants; do
  read -r -a want <<<"$wants"
  i=0
  for caller in owner other anonymous admin; do
    # shellcheck disable=SC2086
    out=$(req "$caller" Create-Job-Subscriptions "$base/$printer" --attr "operation:integer:notify-job-id=$id" \
      "${subscription[@]}" $extra)
    if [ "${want[$i]}" = client-error-not-found ]; then
      grep -q '^status=client-error-not-found http=200' <<<"$out" ||
        miss "Create-Job-Subscriptions $form as $caller: $(head -n 1 <<<"$out")"
    else
      expect "${want[$i]}" "$caller" Create-Job-Subscriptions "$form"
    fi
    i=$((i + 1))
  done
  printf '  %-16s %s\n' "$form" "$wants"
done <<<"$subscriptions"
[ "$failures" -eq 0 ] || fail "$failures requests got another answer than the job's owner and administrators"

note "the owner's jobs and PDFs are as they were"
for printer in PDF Other; do settled "$printer" || fail "jobs of $printer do not end: $("$APP" jobs -d "$printer")"; done
while IFS='|' read -r form printer; do
  for who in owner admin; do
    for id in "${HELD[$form.$who]}" "${OPEN[$form.$who]}"; do
      [ "$(job_state "$printer" "$id")" = pending-held ] || fail "job $id of $printer ($form) changed: $("$APP" jobs -d "$printer")"
    done
  done
done <<<"$forms"
[ "$(pdfs_hash)" = "$before" ] || fail "the PDFs changed: $(diff <(printf '%s\n' "$before") <(pdfs_hash))"

note "the same requests of the owner and of an administrator reach the job"
# Paused, the printers keep the released jobs and the filled ones waiting:
# each operation of the row finds its job where the one before left it.
for printer in PDF Other; do
  out=$(req admin Pause-Printer "$base/$printer")
  grep -q '^status=successful-ok' <<<"$out" || fail "the administrator could not pause $printer: $out"
done
while IFS='|' read -r form printer; do
  for caller in owner admin; do
    while IFS='|' read -r op job extra; do
      id=${HELD[$form.$caller]}
      [ "$job" = open ] && id=${OPEN[$form.$caller]}
      send_to "$caller" "$form" "$printer" "$id" "$op" "$extra" "$WORK/docs/sample.pdf"
      expect 200 "$caller" "$op" "$form"
      [ "$op" != Get-Job-Attributes ] || grep -qx "job-name=held-$form-$caller" <<<"$out" ||
        miss "$op ($form) as $caller found another job: $out"
    done <<<"$operations"
  done
  printf '  %-16s owner and administrator reach the job\n' "$form"
done <<<"$forms"
[ "$failures" -eq 0 ] || fail "$failures requests of the owner or an administrator did not reach the job"
for printer in PDF Other; do
  out=$(req admin Resume-Printer "$base/$printer")
  grep -q '^status=successful-ok' <<<"$out" || fail "the administrator could not resume $printer: $out"
  settled "$printer" || fail "jobs of $printer do not end: $("$APP" jobs -d "$printer")"
done
# The documents sent into the owner's jobs, on either printer, were
# delivered to the owner.
while IFS='|' read -r form printer; do
  [ -f "$WORK/out/$OWNER/admin-sent-$form.pdf" ] || fail "the document sent into the owner's job ($form) made no PDF"
done <<<"$forms"
for pdf in "$WORK"/out/*/*.pdf; do
  [ "$(stat -c %U "$pdf")" = "$OWNER" ] || fail "$pdf is not the owner's"
  pdftotext "$pdf" - | grep -q NOT-THE-OWNERS-DOCUMENT && fail "the other account's document was delivered: $pdf"
done
for pdf in "$WORK/out/$OWNER"/held-*; do
  [ -e "$pdf" ] && fail "a canceled job made a PDF: $pdf"
done
# The other account's own job is his to cancel; a held job left behind
# would keep the server from shutting down for a minute.
out=$(req other Cancel-Job "$base/PDF" --attr "operation:integer:job-id=$DECOY")
grep -q '^status=successful-ok' <<<"$out" || fail "the other account could not cancel his own job: $out"
passed "job ownership: all checks passed"
