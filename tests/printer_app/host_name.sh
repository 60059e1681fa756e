#!/usr/bin/env bash
# The machine keeps its name: every way the server is started leaves the
# kernel's host name and /etc/hostname as they were, and the addresses it
# reports for its printer (printer-uri-supported, the home page's) answer.
#
# The whole test runs in UTS, mount and network namespaces of its own, with
# a private copy bound over /etc/hostname, so that a server that renames
# the system renames only the test's namespace. D-Bus is hidden there too:
# PAPPL renames the avahi host through it, and announces a network server
# there, both for the whole machine.
if [ -z "${VELLUMIX_HOST_NAME_OUTSIDE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { printf 'SKIP: %s\n' "namespaces of the test's own and the server need root"; exit 77; }
  for tool in unshare ip hostname mount; do
    command -v "$tool" >/dev/null || { printf 'FAIL: missing %s (util-linux, iproute2, hostname)\n' "$tool" >&2; exit 1; }
  done
  VELLUMIX_HOST_NAME_OUTSIDE="$(readlink /proc/self/ns/uts) $(readlink /proc/self/ns/mnt)" \
    exec unshare --uts --mount --net --propagation private -- bash "$0" "$@"
fi
source "$(dirname "$0")/app_test_lib.sh" "$@"

# A test that could rename the machine goes no further.
[ "$(readlink /proc/self/ns/uts) $(readlink /proc/self/ns/mnt)" != "$VELLUMIX_HOST_NAME_OUTSIDE" ] ||
  fail "not in UTS and mount namespaces of the test's own"
# A network address of the namespace's own (a documentation address), for
# the server on the network: libcups names any 127/8 server "localhost".
NET=192.0.2.1
{ ip link set lo up && ip addr add "$NET/32" dev lo; } || fail "no network in the test's network namespace"
KEEP=vx-keep-$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')
printf '%s\n' "$KEEP" >"$WORK/hostname"
mount --bind "$WORK/hostname" /etc/hostname || fail "cannot put a private copy over /etc/hostname"
hostname "$KEEP" || fail "cannot name the test's namespace"
unset DBUS_SYSTEM_BUS_ADDRESS
[ ! -d /run/dbus ] || mount -t tmpfs -o mode=0755 vx-no-dbus /run/dbus || fail "cannot hide D-Bus"
# PAPPL's certificate for a network server, and ipptool's trust in it, go
# to CUPS's directory: a private one.
[ -d /etc/cups/ssl ] || fail "no /etc/cups/ssl (package cups)"
mount -t tmpfs -o mode=0700 vx-ssl /etc/cups/ssl || fail "cannot put a private /etc/cups/ssl in place"

name_kept() {  # name_kept WHEN
  local kernel file
  kernel=$(hostname)
  file=$(cat /etc/hostname)
  [ "$kernel" = "$KEEP" ] || fail "$1: the host name is \"$kernel\", not \"$KEEP\""
  [ "$file" = "$KEEP" ] || fail "$1: /etc/hostname says \"$file\", not \"$KEEP\""
}
name_kept "before any start"

cat >"$WORK/uris.test" <<'EOF'
{
  NAME "Get-Printer-Attributes"
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes printer-uri-supported,printer-name
  STATUS successful-ok
  EXPECT printer-name OF-TYPE name WITH-VALUE "PDF"
  EXPECT printer-uri-supported OF-TYPE uri
  DISPLAY printer-uri-supported
}
EOF
# uris_of URI: the printer-uri-supported values that the printer at URI
# reports, one a line; fails when URI does not answer as the printer.
uris_of() {
  ipptool -T 30 -t "$1" "$WORK/uris.test" >"$WORK/uris.out" 2>&1 ||
    fail "$1 does not answer as the printer: $(cat "$WORK/uris.out")"
  sed -n 's/^ *printer-uri-supported (1setOf uri) = //p; s/^ *printer-uri-supported (uri) = //p' "$WORK/uris.out" |
    tr ',' '\n'
}

# Started servers: a name, the server's options, the address a client
# reaches it by, and its scheme.
RUNNING=(
  "loopback, the default||localhost|ipp"
  "loopback, named by address|-o listen-hostname=127.0.0.1|127.0.0.1|ipp"
  "network, one address|-o listen-hostname=$NET|$NET|ipps"
  "network, every address|-o listen-hostname=*|$NET|ipps"
)
printer_added=
for row in "${RUNNING[@]}"; do
  IFS='|' read -r mode options client scheme <<<"$row"
  # shellcheck disable=SC2086  # the options are words
  start_at "$client" -o web-interface=on $options
  name_kept "$mode, started"
  if [ -z "$printer_added" ]; then
    add_printer PDF
    printer_added=1
  fi

  reported=$(uris_of "$scheme://$client:$PORT/ipp/print/PDF")
  [ -n "$reported" ] || fail "$mode: no printer-uri-supported"
  while read -r reported_uri; do
    uris_of "$reported_uri" >/dev/null
  done <<<"$reported"

  # The home page's address: the one the page was reached by, and it
  # answers as the printer.
  curl -s --max-time 30 -o "$WORK/home.html" "http://$client:$PORT/" || fail "$mode: no home page"
  address=$(sed -n 's/.*<code class="address">\([^<]*\)<\/code>.*/\1/p' "$WORK/home.html" | head -n 1)
  [ "$address" = "$scheme://$client:$PORT/ipp/print/PDF" ] ||
    fail "$mode: the home page, reached at $client:$PORT, gives the address \"$address\""
  uris_of "$address" >/dev/null
  note "$mode: $(tr '\n' ' ' <<<"$reported")answer, the home page says $address"

  stop_app || fail "$mode: the server did not stop"
  name_kept "$mode, stopped"
done

# Starts that the server refuses: nothing is renamed on the way out either.
refused() {  # refused MODE EXPECTED-MESSAGE COMMAND...
  local mode=$1 message=$2 status=0
  shift 2
  timeout 60 "$@" </dev/null >"$WORK/refused.out" 2>&1 || status=$?
  [ "$status" -ne 0 ] || fail "$mode: the server started"
  [ "$status" -ne 124 ] || fail "$mode: still running after 60 s"
  grep -qF "$message" "$WORK/refused.out" || fail "$mode: not refused as expected: $(cat "$WORK/refused.out")"
  name_kept "$mode"
  note "$mode: refused ($(grep -F "$message" "$WORK/refused.out" | head -n 1))"
}
refused "PAPPL's own private server" "the server is not running" "$APP" server -o private-server=on
refused "a sub-command with no server running" "the server is not running" "$APP" printers
# PAPPL's option for the name: a server that took it would rename the system.
refused "a host name asked for" 'unknown server option "server-hostname"' \
  "$APP" server -o server-hostname=vx-renamed
passed "no start mode changed the host name"
