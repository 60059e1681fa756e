#!/usr/bin/env bash
# The packaged systemd unit, checked offline as these machines run no
# systemd: systemd-analyze verify finds no error in it, and its exposure
# level from systemd-analyze security is at most 3.5 ("OK").
#
#   service_unit.sh CPACK BINARY_DIR DEB_FILE_NAME
set -euo pipefail
source "$(dirname "$0")/package_lib.sh"

command -v systemd-analyze >/dev/null || fail "no systemd-analyze (package systemd)"
WORK=$(mktemp -d /tmp/vxunit.XXXXXX)
at_exit rm -rf "$WORK"
unpack_package "$1" "$2" "$3" "$WORK"
UNIT=$WORK/root/lib/systemd/system/vellumix-printer-app.service
[ -f "$UNIT" ] || fail "the package has no vellumix-printer-app.service"

# verify wants the program and the manual page the unit names: those of the
# package, not the machine's (which may have none). The copy differs from
# the packaged unit in the program's path alone.
install -d "$WORK/unit"
app=$(unit_values "$UNIT" ExecStart | awk '{print $1}')
[ "$app" = /usr/sbin/vellumix-printer-app ] || fail "the unit starts $app, not the packaged program"
sed "s|^ExecStart=$app |ExecStart=$WORK/root$app |" "$UNIT" >"$WORK/unit/vellumix-printer-app.service"
[ "$(diff "$UNIT" "$WORK/unit/vellumix-printer-app.service" | grep -c '^>')" -eq 1 ] ||
  fail "the unit's copy for verify differs in more than its program"
(cd "$WORK/unit" && MANPATH=$WORK/root/usr/share/man systemd-analyze verify vellumix-printer-app.service) \
  >"$WORK/verify.log" 2>&1 || { cat "$WORK/verify.log" >&2; fail "systemd-analyze verify found errors"; }
# verify reports settings it ignores without failing.
[ ! -s "$WORK/verify.log" ] || { cat "$WORK/verify.log" >&2; fail "systemd-analyze verify complains"; }
note "systemd-analyze verify: no complaint"

(cd "$WORK/unit" && systemd-analyze security --offline=yes vellumix-printer-app.service) >"$WORK/security.log" 2>&1 ||
  { cat "$WORK/security.log" >&2; fail "systemd-analyze security failed"; }
level=$(sed -n 's/.*Overall exposure level for vellumix-printer-app.service: \([0-9.]*\).*/\1/p' "$WORK/security.log")
[ -n "$level" ] || { cat "$WORK/security.log" >&2; fail "systemd-analyze security gave no exposure level"; }
grep '✗' "$WORK/security.log" || true
awk -v l="$level" 'BEGIN { exit !(l <= 3.5) }' || fail "exposure level $level, above 3.5"
passed "exposure level $level (at most 3.5)"
