#!/usr/bin/env bash
# Every IPP operation the printer application answers, sent by the job's
# owner, by another account, without credentials and by an administrator:
# control of printers and of the server is the administrators', a job is
# its owner's, and nobody but an administrator lists other users' jobs.
source "$(dirname "$0")/app_test_lib.sh"

make_account OWNER
make_account OTHER
make_account ADMIN
make_documents
make_admin_group "$ADMIN"
start_app -o admin-group="$admins"
add_printer PDF
add_printer Scratch
: >"$ARTIFACTS/requests.txt"

# send CALLER OPERATION TARGET [EXTRA-LINES]: the status the request got
# (an HTTP refusal comes back as client-error-not-authenticated or
# client-error-forbidden). CALLER is owner, other, admin or anonymous;
# TARGET printer, system, scratch, job (the owner's printed job) or created
# (the owner's job made with Create-Job, still open).
send() {
  local caller=$1 op=$2 target=$3 extra=${4:-} user= password= uri_attr=printer-uri path job_line=
  case $caller in
    owner) user=$OWNER password=$OWNER_PASSWORD ;;
    other) user=$OTHER password=$OTHER_PASSWORD ;;
    admin) user=$ADMIN password=$ADMIN_PASSWORD ;;
  esac
  case $target in
    system) path=/ipp/system uri_attr=system-uri ;;
    scratch) path=/ipp/print/Scratch ;;
    *) path=/ipp/print/PDF ;;
  esac
  [ "$target" = job ] && job_line="ATTR integer job-id $JOB"
  [ "$target" = created ] && job_line="ATTR integer job-id $CREATED"
  local url=ipp://localhost:$PORT$path
  [ -n "$user" ] && url=ipp://$user:$password@localhost:$PORT$path
  {
    printf '{\n NAME "%s"\n OPERATION %s\n GROUP operation-attributes-tag\n' "$op" "$op"
    printf ' ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n'
    printf ' ATTR uri %s $uri\n ATTR name requesting-user-name "%s"\n %s\n' "$uri_attr" "${REQUESTING:-${user:-anonymous}}" "$job_line"
    printf '%b\n STATUS successful-ok\n}\n' "$extra"
  } >"$WORK/op.test"
  local out
  out=$(ipptool -t -T 20 "$url" "$WORK/op.test" 2>&1 </dev/null) || true
  printf '== %s %s %s\n%s\n' "$caller" "$op" "$target" "$out" >>"$ARTIFACTS/requests.txt"
  if grep -q '\[PASS\]' <<<"$out"; then echo successful-ok; return; fi
  local got
  got=$(grep -o 'got [a-z-]*' <<<"$out" | head -n 1 | cut -c5-)
  if [ -z "$got" ]; then
    grep -q -i 'unauthorized\|not-authenticated' <<<"$out" && got=client-error-not-authenticated
    grep -q -i 'forbidden' <<<"$out" && got=client-error-forbidden
  fi
  echo "${got:-no-answer}"
}

# verdict STATUS: 401 or 403 (refused by the application), ns (an operation
# PAPPL lists but answers for nobody) or ok (PAPPL went on to the operation
# itself, whatever it then said).
verdict() {
  case $1 in
    client-error-not-authenticated) echo 401 ;;
    client-error-forbidden | client-error-not-authorized) echo 403 ;;
    server-error-operation-not-supported) echo ns ;;
    no-answer) echo none ;;
    *) echo ok ;;
  esac
}

doc="mimeMediaType document-format application/pdf"
pdf="FILE $WORK/docs/sample.pdf"
sub="GROUP subscription-attributes-tag\n ATTR keyword notify-events job-completed\n ATTR keyword notify-pull-method ippget"
subid="ATTR integer notify-subscription-id 1"
create="ATTR keyword printer-service-type print\n ATTR keyword smi55357-driver vellumix\n ATTR uri smi55357-device-uri vellumix:/\n ATTR name printer-name ByAdmin"

note "the owner's jobs: one printed, one created and left open"
out=$(send owner Print-Job printer " ATTR $doc\n ATTR name job-name owners-secret-title\n $pdf")
[ "$out" = successful-ok ] || fail "the owner could not print: $out"
JOB=$("$APP" jobs -d PDF | awk '/owners-secret-title/ {print $1; exit}')
[ -n "$JOB" ] || fail "the owner's job is not listed: $("$APP" jobs -d PDF)"
cat >"$WORK/create.test" <<T
{
 OPERATION Create-Job
 GROUP operation-attributes-tag
 ATTR charset attributes-charset utf-8
 ATTR naturalLanguage attributes-natural-language en
 ATTR uri printer-uri \$uri
 ATTR name job-name owners-open-job
 STATUS successful-ok
 EXPECT job-id
}
T
ipptool -t "$(uri PDF "$OWNER" "$OWNER_PASSWORD")" "$WORK/create.test" >>"$ARTIFACTS/requests.txt" 2>&1 ||
  fail "the owner could not create a job"
CREATED=$("$APP" jobs -d PDF | awk '/owners-open-job/ {print $1; exit}')
[ -n "$CREATED" ] || fail "the created job is not listed"

# The printer-id of the scratch printer, for Delete-Printer.
printf '{\n OPERATION Get-Printer-Attributes\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n ATTR keyword requested-attributes printer-id\n STATUS successful-ok\n DISPLAY printer-id\n}\n' >"$WORK/id.test"
SCRATCH_ID=$(ipptool -t "$(uri Scratch)" "$WORK/id.test" | sed -n 's/.*printer-id (integer) = //p')
[ -n "$SCRATCH_ID" ] || fail "no printer-id for the scratch printer"

# A job of another account that runs until canceled: the current job for
# Cancel-Current-Job.
printf '%%!PS\n%%%%Title: (endless)\n{ 1 pop } loop\n' >"$WORK/docs/endless.ps"
start_endless_job() {
  local out
  out=$(send other Print-Job printer " ATTR mimeMediaType document-format application/postscript\n ATTR name job-name endless\n FILE $WORK/docs/endless.ps")
  [ "$out" = successful-ok ] || fail "the endless job was refused: $out"
  for round in $(seq 1 300); do pgrep -u "$OTHER" -x gs >/dev/null && return 0; sleep 0.1; done
  fail "the endless job never started"
}

# OPERATION TARGET EXTRA | OWNER OTHER ANONYMOUS ADMIN: what each caller
# gets. The rows run in order: the administrator's Pause-Printer is undone
# by its Resume-Printer, Delete-Printer takes the scratch printer.
table=$(cat <<T
Print-Job|printer| ATTR $doc\n $pdf|ok ok 401 ok
Validate-Job|printer| ATTR $doc|ok ok 401 ok
Create-Job|printer||ok ok 401 ok
Get-Printer-Attributes|printer||ok ok ok ok
Get-Printer-Supported-Values|printer||ok ok ok ok
Identify-Printer|printer||ok ok ok ok
Get-Job-Attributes|job||ok 403 401 ok
Hold-Job|job||ok 403 401 ok
Release-Job|job||ok 403 401 ok
Create-Job-Subscriptions|job|$sub|ns ns ns ns
Send-Document|created| ATTR boolean last-document true\n ATTR $doc\n $pdf|ok 403 401 ok
Close-Job|created||ok 403 401 ok
Cancel-Job|job||ok 403 401 ok
Cancel-My-Jobs|printer||403 403 401 ok
Get-Jobs|printer| ATTR keyword which-jobs all|ok ok 401 ok
Pause-Printer|printer||403 403 401 ok
Resume-Printer|printer||403 403 401 ok
Pause-Printer-After-Current-Job|printer||403 403 401 ok
Resume-Printer|printer||403 403 401 ok
Disable-Printer|printer||403 403 401 ok
Enable-Printer|printer||403 403 401 ok
Hold-New-Jobs|printer||403 403 401 ok
Release-Held-New-Jobs|printer||403 403 401 ok
Set-Printer-Attributes|printer| GROUP printer-attributes-tag\n ATTR text printer-location "set by a test"|403 403 401 ok
Cancel-Current-Job|printer||403 403 401 ok
Cancel-Jobs|printer||403 403 401 ok
Create-Printer-Subscriptions|printer|$sub|403 403 401 ok
Get-Subscription-Attributes|printer| $subid|403 403 401 ok
Get-Subscriptions|printer||403 403 401 ok
Renew-Subscription|printer| $subid|403 403 401 ok
Cancel-Subscription|printer| $subid|403 403 401 ok
Get-Notifications|printer| ATTR integer notify-subscription-ids 1|403 403 401 ok
Get-System-Attributes|system||ok ok ok ok
Get-System-Supported-Values|system||ns ns ns ns
Get-Printers|system||ok ok ok ok
Get-Printer-Attributes|system||ok ok ok ok
CUPS-Get-Default|system||ok ok ok ok
CUPS-Get-Printers|system||ok ok ok ok
Set-System-Attributes|system| GROUP system-attributes-tag\n ATTR text system-location "set by a test"|403 403 401 ok
Create-Printer|system| $create|403 403 401 ok
Delete-Printer|system| ATTR integer printer-id $SCRATCH_ID|403 403 401 ok
Create-System-Subscriptions|system|$sub|403 403 401 ok
Get-Subscription-Attributes|system| $subid|403 403 401 ok
Get-Subscriptions|system||403 403 401 ok
Renew-Subscription|system| $subid|403 403 401 ok
Cancel-Subscription|system| $subid|403 403 401 ok
Get-Notifications|system| ATTR integer notify-subscription-ids 1|403 403 401 ok
Disable-All-Printers|system||403 403 401 ok
Enable-All-Printers|system||403 403 401 ok
Pause-All-Printers|system||403 403 401 ok
Pause-All-Printers-After-Current-Job|system||403 403 401 ok
Resume-All-Printers|system||403 403 401 ok
0x402b|system||403 403 401 ok
0x402c|system||403 403 401 ok
Shutdown-All-Printers|system||403 403 401 ok
T
)

note "every operation PAPPL lists is in the table"
for target in printer system; do
  attr=printer-uri path=/ipp/print/PDF op=Get-Printer-Attributes
  [ "$target" = system ] && attr=system-uri path=/ipp/system op=Get-System-Attributes
  printf '{\n OPERATION %s\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n ATTR uri %s $uri\n ATTR keyword requested-attributes operations-supported\n STATUS successful-ok\n DISPLAY operations-supported\n}\n' \
    "$op" "$attr" >"$WORK/ops.test"
  listed=$(ipptool -t "ipp://localhost:$PORT$path" "$WORK/ops.test" | sed -n 's/.*operations-supported (1setOf enum) = //p' | tr ',' '\n')
  [ -n "$listed" ] || fail "no operations-supported for the $target"
  while read -r op; do
    grep -q "^$op|$target|\|^$op|\(job\|created\|scratch\)|" <<<"$table" || fail "the $target answers $op, which the table lacks"
  done <<<"$listed"
done

note "Get-Jobs: a user sees only the own jobs, never another's names, whatever the request asks"
getjobs() {  # getjobs USER PASSWORD REQUESTING [my-jobs]
  printf '{\n OPERATION Get-Jobs\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n ATTR name requesting-user-name "%s"\n ATTR keyword which-jobs all\n %s\n ATTR keyword requested-attributes job-name,job-originating-user-name,job-id\n STATUS successful-ok\n DISPLAY job-name\n DISPLAY job-originating-user-name\n}\n' \
    "$3" "${4:+ATTR boolean my-jobs true}" >"$WORK/getjobs.test"
  ipptool -t "$(uri PDF "$1" "$2")" "$WORK/getjobs.test" 2>&1 || true
}
out=$(getjobs "$ADMIN" "$ADMIN_PASSWORD" "$ADMIN")
grep -q owners-secret-title <<<"$out" || fail "the administrator's job list lacks the owner's job: $out"
# Asked for all jobs, or for the owner's by the owner's name, PAPPL answers
# with the caller's own jobs only.
for form in "$OTHER" "$OTHER mine" "$OWNER mine" "$OWNER"; do
  out=$(getjobs "$OTHER" "$OTHER_PASSWORD" $form)
  grep -q '\[PASS\]' <<<"$out" || fail "$OTHER's Get-Jobs ($form) was refused: $out"
  grep -q -e owners-secret-title -e owners-open-job -e "= $OWNER" <<<"$out" &&
    fail "$OTHER's Get-Jobs ($form) names the owner's jobs: $out"
done
out=$(getjobs "$OWNER" "$OWNER_PASSWORD" "$OTHER")
grep -q owners-secret-title <<<"$out" || fail "the owner's own job list lacks the owner's job: $out"
note "each operation as owner, other account, anonymous client and administrator"
failures=0
while IFS='|' read -r op target extra expected; do
  read -r e_owner e_other e_anon e_admin <<<"$expected"
  [ "$op" = Cancel-Current-Job ] && start_endless_job
  got=()
  for caller in owner other anonymous admin; do
    want=$e_owner
    [ "$caller" = other ] && want=$e_other
    [ "$caller" = anonymous ] && want=$e_anon
    [ "$caller" = admin ] && want=$e_admin
    [ "$want" = - ] && { got+=(-); continue; }
    status=$(send "$caller" "$op" "$target" "$extra")
    v=$(verdict "$status")
    got+=("$v")
    if [ "$v" != "$want" ]; then
      printf 'FAIL: %s on %s as %s: %s (%s), expected %s\n' "$op" "$target" "$caller" "$v" "$status" "$want" >&2
      failures=$((failures + 1))
    fi
  done
  printf '  %-38s %-8s %s\n' "$op" "$target" "${got[*]}"
done <<<"$table"
[ "$failures" -eq 0 ] || fail "$failures requests got another answer than their role allows"

# The administrator's Shutdown-All-Printers was answered: the server stops.
for round in $(seq 1 900); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && fail "the server still runs after the administrator's Shutdown-All-Printers"
# It is gone: nothing is left for the clean-up to shut down.
wait "$APP_PID" 2>/dev/null || true
APP_PID=
passed "roles: all checks passed"
