#!/usr/bin/env bash
# scripts/try --driverless [FILE]: prints FILE through the printer
# application instead of a CUPS queue. Like scripts/try it builds into
# build/try (the backend's root is the sandbox there), then starts
# vellumix-printer-app with its state, spool and socket in a folder of its
# own, adds the printer PDF, prints FILE over the local socket as the calling
# user, shows the job's log lines, where the PDF went and the address of the
# web interface, and stops the application.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=scripts/lib/deps.sh
source "$here/scripts/lib/deps.sh"

say() { printf '%s\n' "$*"; }
die() { printf 'try: %s\n' "$*" >&2; exit 1; }

[ $# -le 1 ] || die "usage: scripts/try --driverless [FILE]"
document=${1:-$here/data/sample.ps}
[ -f "$document" ] && [ -r "$document" ] || die "cannot read $document"
document=$(realpath "$document")
[ "$(id -u)" -eq 0 ] || die "the printer application runs as root (try it with sudo)"
ensure_packages "${VELLUMIX_BUILD_PACKAGES[@]}" "${VELLUMIX_RUN_PACKAGES[@]}" cups-ipp-utils

owner=${SUDO_USER:-$(id -un)}
[ "$owner" = root ] && owner=nobody
top=${VELLUMIX_TRY_DIR:-$here/build/try}
if [ -z "${VELLUMIX_TRY_DIR:-}" ] && command -v runuser >/dev/null && ! runuser -u "$owner" -- test -x "$here" 2>/dev/null; then
  top=/var/tmp/vellumix-try-$(printf '%s' "$here" | md5sum | cut -c1-12)
  say "$owner cannot enter $here, so the sandbox goes to $top."
fi
build=$top/build
sandbox=$top/sandbox
install -d -m 0755 "$top" "$sandbox" "$sandbox/usr/bin" "$sandbox/var" "$sandbox/var/log" "$sandbox/var/spool"
install -d -m 1777 "$sandbox/var/tmp"
ln -sfn "$(command -v gs)" "$sandbox/usr/bin/gs"
ln -sfn /bin/sh "$sandbox/usr/bin/sh"

say "Building into $build ..."
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 8 ] || jobs=8
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUMIX_BUILD_TESTS=OFF \
  -DVELLUMIX_ROOT="$sandbox" -DCMAKE_INSTALL_PREFIX="$sandbox/usr" >"$top/cmake.log" 2>&1 ||
  { cat "$top/cmake.log" >&2; die "configuring failed"; }
cmake --build "$build" -j "$jobs" >"$top/build.log" 2>&1 ||
  { tail -n 40 "$top/build.log" >&2; die "building failed"; }
cmake --install "$build" >"$top/install.log" 2>&1 || { cat "$top/install.log" >&2; die "installing failed"; }
# The installed application runs the backend installed beside it in the
# sandbox (its built-in path, as a packaged one does), so no
# VELLUMIX_APP_BACKEND here.
app=$sandbox/usr/sbin/vellumix-printer-app

# The socket's path must fit a socket address.
appdir=$top/app
[ ${#appdir} -le 70 ] || appdir=$(mktemp -d /tmp/vellumix-try-app.XXXXXX)
rm -rf "$appdir"
install -d -m 0700 "$appdir"
export VELLUMIX_APP_DIR=$appdir
socket=$appdir/run/vellumix-printer-app.sock

port=
for _ in $(seq 1 20); do
  # Below the kernel's range for outgoing connections, and free on both
  # loopback addresses, which the server takes together.
  candidate=$((10000 + RANDOM % 22000))
  (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null || (exec 3<>"/dev/tcp/::1/$candidate") 2>/dev/null ||
    { port=$candidate; break; }
done
[ -n "$port" ] || die "no free port found"
"$app" server -o server-port="$port" -o log-file="$top/app.log" -o log-level=info -o web-interface=on \
  </dev/null >>"$top/app.out" 2>&1 &
app_pid=$!
stop() {
  "$app" shutdown >/dev/null 2>&1 || kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  [ "$appdir" = "$top/app" ] || rm -rf "$appdir"
}
trap stop EXIT
for _ in $(seq 1 100); do [ -S "$socket" ] && break; kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
[ -S "$socket" ] || { cat "$top/app.out" >&2; die "the printer application did not start"; }
"$app" add -d PDF -m vellumix -v vellumix:/ >/dev/null || die "cannot add the printer PDF"
say "Printer application running (port $port, log $top/app.log); printer PDF added."

log=$sandbox/var/log/cups/vellumix-PDF_log
log_start=$(stat -c %s "$log" 2>/dev/null || echo 0)
marker=$top/job-started
touch "$marker"
# Over the local socket (root only) the requesting user name is taken as
# given: the job belongs to $owner.
encoded=$(printf '%s' "$socket" | sed 's|/|%2F|g')
test_file=$top/print.test
cat >"$test_file" <<TEST
{
  NAME "Print-Job"
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name "$owner"
  ATTR name job-name "$(basename "$document" | tr -d '"\\')"
  FILE \$filename
  STATUS successful-ok
}
TEST
ipptool -t -f "$document" "ipp://$encoded/ipp/print/PDF" "$test_file" >"$top/ipptool.out" 2>&1 ||
  { cat "$top/ipptool.out" >&2; die "the printer application refused the document"; }
say "Printing $document as $owner"
for _ in $(seq 1 1200); do
  "$app" jobs -d PDF 2>/dev/null | grep -q -e ' pending ' -e ' processing ' -e ' held ' || break
  sleep 0.1
done
state=$("$app" jobs -d PDF 2>/dev/null | awk 'NR == 1 {print $2}')
say ""
say "Job log ($log):"
if [ -r "$log" ]; then tail -c +"$((log_start + 1))" "$log" | sed 's/^/  /'; else say "  (not readable)"; fi
say ""
say "Web interface: http://localhost:$port/ ; the PDF is on http://localhost:$port/pdfs (log in as $owner);"
say "  administration on http://localhost:$port/system (root or a member of an admin group)"
pdfs=$(find "$sandbox/var/spool/vellumix" -type f -newer "$marker" -name '*.pdf' 2>/dev/null || true)
if [ -n "$pdfs" ] && [ "$state" = completed ]; then
  say "PDF written:"
  printf '%s\n' "$pdfs" | sed 's/^/  /'
else
  say "No PDF was written (the job is ${state:-unknown}); see $top/app.log"
  exit 1
fi
if [ -t 0 ]; then
  read -r -p "Press Enter to stop the printer application. " _
fi
