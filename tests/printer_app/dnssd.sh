#!/usr/bin/env bash
# A server on the network, as DNS-SD clients see it: a printer added while
# it runs is announced and a deleted one withdrawn without a restart; each
# printer keeps its UUID across a restart and a rename of the host; the
# formats the application uses inside itself are nowhere that a client
# reads (document-format-supported, the TXT record's pdl, the device ID).
#
# Everything runs in PID, UTS, mount and network namespaces of the test's
# own, with a D-Bus system bus and an avahi-daemon of its own on a private
# /run: the machine's host name, D-Bus and avahi are never reached.
if [ -z "${VELLUMIX_DNSSD_OUTSIDE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { printf 'SKIP: %s\n' "namespaces of the test's own, D-Bus and avahi-daemon need root"; exit 77; }
  for tool in unshare ip hostname mount; do
    command -v "$tool" >/dev/null || { printf 'FAIL: missing %s (util-linux, iproute2, hostname)\n' "$tool" >&2; exit 1; }
  done
  for tool in dbus-daemon avahi-daemon avahi-browse avahi-set-host-name; do
    command -v "$tool" >/dev/null ||
      { printf 'SKIP: %s\n' "no $tool (packages dbus-daemon, avahi-daemon, avahi-utils)"; exit 77; }
  done
  VELLUMIX_DNSSD_OUTSIDE="$(readlink /proc/self/ns/uts) $(readlink /proc/self/ns/mnt) $(readlink /proc/self/ns/net)" \
    exec unshare --uts --mount --net --pid --fork --mount-proc --propagation private -- bash "$0" "$@"
fi
source "$(dirname "$0")/app_test_lib.sh" "$@"

# A test that could rename the machine or announce on its network goes no further.
for ns in uts mnt net; do
  grep -qF "$(readlink "/proc/self/ns/$ns")" <<<"$VELLUMIX_DNSSD_OUTSIDE" &&
    fail "not in a $ns namespace of the test's own"
done

# The namespace's network: loopback and one end of a veth pair, with a
# documentation address, which avahi announces on.
NET=192.0.2.1
{ ip link set lo up && ip link add vx0 type veth peer name vx1 && ip link set vx1 up && ip link set vx0 up &&
  ip addr add "$NET/24" dev vx0; } || fail "no network in the test's network namespace"
HOST=vx-dnssd-$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')
printf '%s\n' "$HOST" >"$WORK/hostname"
mount --bind "$WORK/hostname" /etc/hostname || fail "cannot put a private copy over /etc/hostname"
hostname "$HOST" || fail "cannot name the test's namespace"
mount -t tmpfs -o mode=0755 vx-run /run || fail "cannot put a private /run in place"
# PAPPL's certificate for a network server goes to CUPS's directory: a private one.
[ -d /etc/cups/ssl ] || fail "no /etc/cups/ssl (package cups)"
mount -t tmpfs -o mode=0700 vx-ssl /etc/cups/ssl || fail "cannot put a private /etc/cups/ssl in place"

# The system bus and avahi, as Debian configures them, on the private /run.
install -d -m 0755 /run/dbus
unset DBUS_SYSTEM_BUS_ADDRESS
dbus-daemon --system --nofork --nopidfile >"$WORK/dbus.log" 2>&1 &
DBUS_PID=$!
at_exit kill "$DBUS_PID"
cat >"$WORK/avahi-daemon.conf" <<EOF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=vx0
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
EOF
for _ in $(seq 1 100); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.1; done
[ -S /run/dbus/system_bus_socket ] || fail "the test's D-Bus did not start: $(cat "$WORK/dbus.log")"
avahi-daemon -f "$WORK/avahi-daemon.conf" --no-chroot --no-drop-root --no-rlimits >"$WORK/avahi.log" 2>&1 &
AVAHI_PID=$!
at_exit kill "$AVAHI_PID"
for _ in $(seq 1 100); do
  grep -q 'Server startup complete' "$WORK/avahi.log" && break
  kill -0 "$AVAHI_PID" 2>/dev/null || break
  sleep 0.1
done
grep -q 'Server startup complete' "$WORK/avahi.log" || fail "the test's avahi-daemon did not start: $(cat "$WORK/avahi.log")"
note "avahi-daemon $HOST.local on vx0 ($NET), D-Bus at /run/dbus in the test's namespaces"

# start_network [-o name=value ...]: the server on every address, once it
# answers (the same port at each start).
start_network() { start_at 127.0.0.1 -o listen-hostname='*' "$@"; }

# browse: avahi-browse's resolved _ipp._tcp services, one a line, to
# $WORK/browse.out (-k: the service type as on the wire).
browse() { avahi-browse -rptk _ipp._tcp 2>"$WORK/browse.err" | grep '^=' >"$WORK/browse.out" || true; }
# announced NAME: the printer NAME is among the resolved services.
announced() { browse; cut -d';' -f4 "$WORK/browse.out" | grep -qxF "$1"; }
# wait_announced NAME yes|no: until the printer is announced, or withdrawn
# (a bound of 10 s for the test, no timing goal: a printer that is not
# announced at all would otherwise hang it).
wait_announced() {
  local want=$1 state=$2
  for _ in $(seq 1 50); do
    if announced "$want"; then [ "$state" = yes ] && return 0; else [ "$state" = no ] && return 0; fi
    sleep 0.2
  done
  return 1
}
# txt NAME KEY: the value of KEY in the printer's TXT record.
txt() {
  { grep -F ";$1;_ipp._tcp;" "$WORK/browse.out" || true; } | head -n 1 | { grep -o "\"$2=[^\"]*\"" || true; } |
    head -n 1 | sed "s/^\"$2=//; s/\"\$//"
}

# attribute NAME: the printer PDF's attribute NAME, as ipptool shows it
# (its stock Get-Printer-Attributes test, every attribute shown).
attribute() {
  ipptool -T 30 -tv "ipp://localhost:$PORT/ipp/print/PDF" get-printer-attributes.test >"$WORK/attrs.out" 2>&1 ||
    fail "Get-Printer-Attributes failed: $(cat "$WORK/attrs.out")"
  sed -n "s/^ *$1 ([^)]*) = //p" "$WORK/attrs.out" | head -n 1
}
PRIVATE=(application/vnd.vellumix.pwg-raster application/vnd.vellumix.urf)

# --- a printer added and deleted while the server runs ---
start_network
announced PDF && fail "a printer PDF is announced before any was added"
add_printer PDF
wait_announced PDF yes || fail "the printer added while the server runs is not announced: $(cat "$WORK/browse.out")"
note "avahi-browse, after the add: $(grep -F ';PDF;' "$WORK/browse.out" | head -n 1)"
if command -v ippfind >/dev/null; then
  found=$(ippfind -T 5 _ipp._tcp,_print --name PDF 2>&1 || true)
  [ -n "$found" ] || fail "ippfind finds no printer PDF"
  note "ippfind: $found"
fi
if command -v driverless >/dev/null; then
  note "driverless: $(driverless 2>&1 | tr '\n' ' ')"
fi

# --- what a client reads: none of the private formats ---
browse
pdl=$(txt PDF pdl)
[ -n "$pdl" ] || fail "no pdl in the TXT record: $(cat "$WORK/browse.out")"
formats=$(attribute document-format-supported)
device_id=$(attribute printer-device-id)
[ -n "$formats" ] || fail "no document-format-supported"
for private in "${PRIVATE[@]}"; do
  for place in "pdl:$pdl" "document-format-supported:$formats" "printer-device-id:$device_id"; do
    grep -qiF "$private" <<<"${place#*:}" && fail "${place%%:*} names $private: ${place#*:}"
    grep -qiF "${private##*/}" <<<"${place#*:}" && fail "${place%%:*} names ${private##*/}: ${place#*:}"
  done
done
note "pdl=$pdl; document-format-supported=$formats; printer-device-id=$device_id"

# --- raster documents still print, spooled inside the application ---
make_account ALICE
make_documents
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=urf -r300 -dcupsColorSpace=19 -dcupsBitsPerColor=8 \
  -sOutputFile="$WORK/docs/sample.urf" "$SRC/data/sample.ps" >>"$WORK/gs.log" 2>&1 ||
  fail "no Apple raster document (Ghostscript's urf device)"
printed=0
for row in "sample.pwg image/pwg-raster" "sample.urf image/urf" "sample.pwg application/octet-stream"; do
  read -r doc format <<<"$row"
  out=$(request "http://localhost:$PORT/ipp/print/PDF" Print-Job --auth "$ALICE:$ALICE_PASSWORD" \
    --attr "operation:mime:document-format=$format" --attr "operation:name:job-name=raster-$printed" \
    --file "$WORK/docs/$doc" --show job-id)
  grep -q '^status=successful-ok' <<<"$out" || fail "$doc as $format was refused: $out"
  printed=$((printed + 1))
  wait_for_pdfs "$WORK/out/$ALICE" "$printed" || fail "$doc as $format made no PDF: $(tail -n 5 "$WORK/app.log")"
done
note "PWG raster, Apple raster and PWG raster sent as application/octet-stream: $printed PDFs"

# --- the same UUID after a restart and after a rename of the host ---
uuid=$(attribute printer-uuid)
txt_uuid=$(txt PDF UUID)
[ -n "$uuid" ] || fail "no printer-uuid"
[ "urn:uuid:$txt_uuid" = "$uuid" ] || fail "the TXT record's UUID $txt_uuid is not printer-uuid $uuid"
stop_app || fail "the server did not stop"
start_network
[ "$(attribute printer-uuid)" = "$uuid" ] || fail "after a restart the UUID is $(attribute printer-uuid), not $uuid"
stop_app || fail "the server did not stop"
RENAMED=$HOST-renamed
printf '%s\n' "$RENAMED" >"$WORK/hostname"
hostname "$RENAMED" && avahi-set-host-name "$RENAMED" || fail "cannot rename the test's host"
# avahi takes the new name once it has probed it on the network.
for _ in $(seq 1 100); do grep -qF "Host name is $RENAMED.local" "$WORK/avahi.log" && break; sleep 0.1; done
grep -qF "Host name is $RENAMED.local" "$WORK/avahi.log" || fail "avahi did not take the name $RENAMED: $(cat "$WORK/avahi.log")"
start_network
wait_announced PDF yes || fail "the printer is not announced after the rename: $(cat "$WORK/browse.out")"
grep -F ';PDF;_ipp._tcp;' "$WORK/browse.out" | grep -qF ";$RENAMED.local;" ||
  fail "the rename did not reach the announcement: $(cat "$WORK/browse.out")"
after=$(attribute printer-uuid)
[ "$after" = "$uuid" ] || fail "after the host's rename to $RENAMED the UUID is $after, not $uuid"
[ "$(txt PDF UUID)" = "$txt_uuid" ] || fail "after the rename the TXT record's UUID is $(txt PDF UUID), not $txt_uuid"
note "printer-uuid $uuid after a restart and a rename to $RENAMED.local"

# --- deleted while the server runs ---
"$APP" delete -d PDF || fail "cannot delete the printer PDF"
wait_announced PDF no || fail "the deleted printer is still announced: $(cat "$WORK/browse.out")"
passed "printers added and deleted at once, UUIDs kept, private formats unannounced"
