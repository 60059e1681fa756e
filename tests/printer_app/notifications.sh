#!/usr/bin/env bash
# Event notifications as a strict client reads them: a job's completion,
# pulled with Get-Notifications from a printer's and from the server's
# subscription, comes in an answer ipptool finds well-formed, and each
# subscription keeps its own UUID.
source "$(dirname "$0")/app_test_lib.sh"

make_account ADMIN
make_documents
make_admin_group "$ADMIN"
start_app -o admin-group="$admins"
add_printer PDF

# ipp TARGET OPERATION LINES: the request as the administrator, through
# ipptool, which checks every answer against the IPP standards.
ipp() {
  local path=/ipp/print/PDF attr=printer-uri
  [ "$1" = system ] && path=/ipp/system attr=system-uri
  printf '{\n NAME "%s"\n OPERATION %s\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n ATTR uri %s $uri\n%b\n}\n' \
    "$2" "$2" "$attr" "$3" >"$WORK/op.test"
  ipptool -tv -T 20 "ipp://$ADMIN:$ADMIN_PASSWORD@localhost:$PORT$path" "$WORK/op.test" 2>&1 | tee -a "$ARTIFACTS/requests.txt"
}

declare -A SUB
for target in printer system; do
  create=Create-Printer-Subscriptions
  [ "$target" = system ] && create=Create-System-Subscriptions
  out=$(ipp "$target" $create " GROUP subscription-attributes-tag\n ATTR keyword notify-events job-completed\n ATTR keyword notify-pull-method ippget\n STATUS successful-ok\n EXPECT notify-subscription-id") || true
  SUB[$target]=$(sed -n 's/.*notify-subscription-id (integer) = //p' <<<"$out" | head -n 1)
  [ -n "${SUB[$target]}" ] || fail "no $target subscription: $out"
done

note "a job completes after both subscriptions exist"
out=$(ipp printer Print-Job " ATTR mimeMediaType document-format application/pdf\n FILE $WORK/docs/sample.pdf\n STATUS successful-ok") || true
grep -q '\[PASS\]' <<<"$out" || fail "the administrator could not print: $out"
wait_idle PDF || fail "the job did not finish"

for target in printer system; do
  id=${SUB[$target]}
  note "the $target subscription ($id): its event, in a well-formed answer"
  out=$(ipp "$target" Get-Notifications " ATTR integer notify-subscription-ids $id\n STATUS successful-ok\n EXPECT notify-subscription-id WITH-VALUE $id\n EXPECT notify-subscribed-event WITH-VALUE job-completed\n EXPECT ?notify-subscription-uuid WITH-VALUE \"/^urn:uuid:/\"") || true
  grep -q 'notify-subscribed-event (keyword) = job-completed' <<<"$out" ||
    fail "no job-completed event for the $target subscription: $out"
  grep -q '\[PASS\]' <<<"$out" || fail "the $target subscription's notifications are malformed: $out"
  out=$(ipp "$target" Get-Subscription-Attributes " ATTR integer notify-subscription-id $id\n STATUS successful-ok\n EXPECT notify-subscription-uuid OF-TYPE uri WITH-VALUE \"/^urn:uuid:/\"") || true
  grep -q '\[PASS\]' <<<"$out" || fail "the $target subscription lost its UUID: $out"
done
passed "notifications: events come in well-formed answers"
