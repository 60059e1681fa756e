#!/usr/bin/env bash
# PAPPL's web interface in headless Chromium: without a login no page shows
# a job's name or owner; an administrator who logs in sees the printer and
# the finished job. A screenshot of every page stays in the artifacts.
source "$(dirname "$0")/app_test_lib.sh"
# shellcheck source=tests/printer_app/web_lib.sh
source "$(dirname "$0")/web_lib.sh"

make_account ALICE
make_documents
make_admin_group "$ALICE"
start_app -o web-interface=on -o admin-group="$admins"
add_printer PDF
ipptool -t -d requesting="$ALICE" -d jobname=web-job-title -d format=application/pdf -f "$WORK/docs/sample.pdf" \
  "$(uri PDF "$ALICE" "$ALICE_PASSWORD")" <(sed 's/\$status/successful-ok/' "$(dirname "$0")/print-job.test") \
  >"$ARTIFACTS/ipptool.txt" 2>&1 || fail "the job was refused: $(cat "$ARTIFACTS/ipptool.txt")"
wait_for_pdfs "$WORK/out/$ALICE" 1 || fail "the job made no PDF"
wait_idle PDF || fail "the job did not end"

web=localhost:$PORT
login=$ALICE:$ALICE_PASSWORD@localhost:$PORT
browse home "http://$web/"
browse printer-anonymous "http://$web/PDF/"
browse jobs-anonymous "http://$web/PDF/jobs"
browse printer-admin "http://$login/PDF/"
browse jobs-admin "http://$login/PDF/jobs"
# PAPPL's own home page, with the system's settings, is the administrators' now.
browse system-admin "http://$login/system"
[ "$(curl -s -o /dev/null -w '%{http_code}' "http://$web/system")" = 401 ] || fail "/system is shown without a login"

grep -q 'PDF' "$ARTIFACTS/home.html" || fail "the home page does not list the printer"
for page in home printer-anonymous jobs-anonymous; do
  grep -q 'web-job-title' "$ARTIFACTS/$page.html" && fail "$page shows the job's name without a login"
  grep -q "$ALICE" "$ARTIFACTS/$page.html" && fail "$page shows the job's owner without a login"
done
grep -q 'web-job-title' "$ARTIFACTS/jobs-admin.html" || fail "the administrator's job list lacks the job"
grep -q "$ALICE" "$ARTIFACTS/jobs-admin.html" || fail "the administrator's job list lacks the owner"
grep -qi 'completed' "$ARTIFACTS/jobs-admin.html" || fail "the job is not shown as completed"
grep -q 'web-job-title' "$ARTIFACTS/printer-admin.html" || fail "the administrator's printer page lacks the job"
grep -q 'Configuration' "$ARTIFACTS/system-admin.html" || fail "the administrator's system page lacks the settings"
grep -q '/PDF/delete' "$ARTIFACTS/system-admin.html" || fail "the administrator's system page lacks the printer"
passed "web: screenshots in $ARTIFACTS"
