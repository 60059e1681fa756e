#!/usr/bin/env bash
# The packaged server under the confinement of its systemd unit, made by
# hand since these machines run no systemd: the unit's capability bounding
# set and no new privileges (setpriv), its descriptor limit, every file
# system read-only but the unit's writable paths, private /tmp, /var/tmp
# and /dev, and the unit's own command line. It prints every kind of
# document to the output directory of the default configuration and to one
# in the account's home (mode 0700), and a cancelled endless job leaves no
# process of the account behind. All of it runs in mount, process, network
# and host name namespaces of its own (fresh /etc overlay, /home, /var/lib,
# /var/spool, /var/log, /run and port 632 on a private loopback), so that
# the machine's files, services and ports stay untouched.
#
#   confinement.sh CPACK BINARY_DIR DEB_FILE_NAME SOURCE_DIR [CAPABILITY,...]
#
# The CAPABILITIES named (e.g. CAP_KILL) are left out of the unit's set, to
# see what fails without them.
set -euo pipefail
source "$(dirname "$0")/package_lib.sh"

if [ "${1:-}" = --confine ]; then
  # --confine WORK CAPABILITIES COMMAND...: runs COMMAND as the unit would
  # (inside a mount namespace of its own).
  WORK=$2 CAPS=$3
  shift 3
  # Everything from the unit first: the private /tmp hides it.
  UNIT=$WORK/root/lib/systemd/system/vellumix-printer-app.service
  writable=(/tmp /var/tmp /dev/shm "/var/lib/$(unit_values "$UNIT" StateDirectory)"
    "/run/$(unit_values "$UNIT" RuntimeDirectory)")
  for p in $(unit_values "$UNIT" ReadWritePaths); do
    if [ "${p#-}" != "$p" ]; then
      [ -e "${p#-}" ] || continue
      p=${p#-}
    fi
    writable+=("$p")
  done
  mask=$(unit_values "$UNIT" UMask)
  limit=$(unit_values "$UNIT" LimitNOFILE)
  # PrivateTmp, PrivateDevices: the service's own /tmp, /var/tmp and /dev.
  for d in /tmp /var/tmp; do mount -t tmpfs -o mode=1777 vxconf-tmp "$d"; done
  mount -t tmpfs -o mode=0755 vxconf-dev /dev
  # The devices systemd puts there.
  for n in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
    IFS=: read -r name major minor <<<"$n"
    mknod -m 0666 "/dev/$name" c "$major" "$minor"
  done
  install -d -m 1777 /dev/shm
  mount -t tmpfs -o mode=1777 vxconf-shm /dev/shm
  ln -s /proc/self/fd /dev/fd
  for i in 0:stdin 1:stdout 2:stderr; do ln -s "/proc/self/fd/${i%%:*}" "/dev/${i#*:}"; done
  # ProtectSystem=strict: every mount read-only (ProtectKernelTunables and
  # ProtectControlGroups: /proc/sys and /sys too) ...
  awk '{print $5}' /proc/self/mountinfo | sort -u | while read -r m; do
    case $m in /proc | /proc/* | /dev | /dev/*) continue ;; esac
    mount -o remount,bind,ro "$m" 2>/dev/null || true
  done
  mount --bind /proc/sys /proc/sys && mount -o remount,bind,ro /proc/sys
  # ... but the unit's writable paths, its state and runtime directories
  # and the private ones.
  for p in "${writable[@]}"; do
    [ -d "$p" ] || fail "the writable path $p is missing"
    mount --bind "$p" "$p"
    mount -o remount,bind,rw "$p"
  done
  # The machine's root must not be writable in here, or the test shows
  # nothing.
  ! touch /var/lib/vxconf-probe 2>/dev/null || fail "the read-only file system is writable"
  umask "$mask"
  # Raising the hard limit takes CAP_SYS_RESOURCE, which systemd has and
  # a container may lack: then the machine's limit stays.
  prlimit --pid $$ --nofile="$limit" 2>/dev/null ||
    note "descriptor limit $(ulimit -Sn):$(ulimit -Hn), not the unit's $limit (no CAP_SYS_RESOURCE here)"
  # The server takes this process's place: no exit handler of the test's
  # is left to run.
  trap - EXIT
  rm -f "$TEST_FAILED_MARK"
  exec setpriv --no-new-privs --inh-caps=-all --bounding-set="$CAPS" -- \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"
fi

if [ "${1:-}" != --inside ]; then
  CPACK=$1 BINARY_DIR=$2 DEB=$3 SRC=$4 LEAVE_OUT=${5:-}
  [ "$(id -u)" -eq 0 ] || skip "the server runs as root, delivers as a real account and needs namespaces of its own"
  for tool in unshare setpriv prlimit ipptool useradd chpasswd gs convert ip; do
    command -v "$tool" >/dev/null || fail "missing $tool (scripts/lib/deps.sh lists its package)"
  done
  WORK=$(mktemp -d /tmp/vxconf.XXXXXX)
  chmod 0755 "$WORK"
  at_exit rm -rf "$WORK"
  unpack_package "$CPACK" "$BINARY_DIR" "$DEB" "$WORK"
  # The server's and the backend's logs are kept there.
  ARTIFACTS=$BINARY_DIR/package/confinement${LEAVE_OUT:+-without-${LEAVE_OUT//,/-}}
  rm -rf "$ARTIFACTS"
  install -d "$ARTIFACTS"
  unshare --mount --propagation private --pid --fork --mount-proc --net --uts \
    bash "$0" --inside "$WORK" "$SRC" "$LEAVE_OUT" "$ARTIFACTS" || exit
  passed "package confinement: all checks passed"
  exit 0
fi

WORK=$2 SRC=$3 LEAVE_OUT=$4 ARTIFACTS=$5
UNIT=$WORK/root/lib/systemd/system/vellumix-printer-app.service
[ -f "$UNIT" ] || fail "the package has no vellumix-printer-app.service"
# A unit that confines nothing would pass what follows: it must say what
# it allows.
[ "$(unit_values "$UNIT" ProtectSystem)" = strict ] || fail "the unit does not make the file system read-only"
[ "$(unit_values "$UNIT" PrivateTmp)" = yes ] || fail "the unit has no private /tmp"
[ "$(unit_values "$UNIT" NoNewPrivileges)" = yes ] || fail "the unit lets the service gain privileges"
unit_caps=$(unit_values "$UNIT" CapabilityBoundingSet)
[ -n "$unit_caps" ] || fail "the unit bounds no capability"
caps=-all
for c in $unit_caps; do
  case ,$LEAVE_OUT, in *,$c,*) continue ;; esac
  name=${c#CAP_}
  caps+=,+${name,,}
done
note "capability bounding set: $caps"

ip link set lo up
# The account, its password, the configuration files, the program and the
# backend go into overlays of the machine's folders that go with the
# namespace; the service's writable places are fresh.
install -d "$WORK/overlays"
mount -t tmpfs vxconf-overlays "$WORK/overlays"
for d in /etc /usr/sbin /usr/lib/cups/backend; do
  o=$WORK/overlays/${d//\//_}
  install -d "$o/upper" "$o/work"
  mount -t overlay vxconf-overlay -o "lowerdir=$d,upperdir=$o/upper,workdir=$o/work" "$d"
done
for d in /home /var/lib /var/spool /var/log /run; do
  mount -t tmpfs -o mode=0755 vxconf "$d"
done
install -d -m 0755 /var/log/cups /run/lock /etc/cups
# What the package itself brings: the program, the backend, the spool
# folder, the PAM service and the sample configuration.
install -m 0755 "$WORK/root/usr/sbin/vellumix-printer-app" /usr/sbin/vellumix-printer-app
install -m 0700 "$WORK/root/usr/lib/cups/backend/vellumix" /usr/lib/cups/backend/vellumix
[ -d "$WORK/root/var/spool/vellumix" ] || fail "the package brings no /var/spool/vellumix"
install -d -m 0755 /var/spool/vellumix
install -m 0644 "$WORK/root/etc/pam.d/vellumix-printer-app" /etc/pam.d/vellumix-printer-app
# Logs with every detail, kept as the test's artifacts.
{ cat "$WORK/root/etc/cups/vellumix.conf"; printf 'LogType 7\n'; } >/etc/cups/vellumix.conf
# The second printer puts its PDFs into the account's home.
printf 'Out ${HOME}/PDF\nLogType 7\n' >/etc/cups/vellumix-home.conf
# What systemd makes before it starts the service.
install -d -m "$(unit_values "$UNIT" StateDirectoryMode)" "/var/lib/$(unit_values "$UNIT" StateDirectory)"
install -d -m "$(unit_values "$UNIT" RuntimeDirectoryMode)" "/run/$(unit_values "$UNIT" RuntimeDirectory)"

USER_NAME=vxconf$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')
PASSWORD=Pw-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')
useradd -m -N -g users -d "/home/$USER_NAME" -s /usr/sbin/nologin "$USER_NAME"
chmod 0700 "/home/$USER_NAME"
printf '%s:%s\n' "$USER_NAME" "$PASSWORD" | chpasswd

APP=/usr/sbin/vellumix-printer-app
read -ra command <<<"$(unit_values "$UNIT" ExecStart)"
[ "${command[0]}" = "$APP" ] || fail "the unit starts ${command[0]}, not $APP"
SERVER=
stop_server() {
  set +e
  [ -n "$SERVER" ] || return 0
  "$APP" shutdown >/dev/null 2>&1
  for _ in $(seq 1 200); do kill -0 "$SERVER" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$SERVER" 2>/dev/null
  wait "$SERVER" 2>/dev/null
  cp "$WORK/server.log" /var/log/cups/* "$WORK"/ipptool.log "$ARTIFACTS/" 2>/dev/null
}
at_exit stop_server
unshare --mount --propagation private bash "$0" --confine "$WORK" "$caps" "${command[@]}" \
  </dev/null >"$WORK/server.log" 2>&1 &
SERVER=$!
for _ in $(seq 1 100); do
  [ -S /run/vellumix-printer-app/vellumix-printer-app.sock ] && (exec 3<>/dev/tcp/127.0.0.1/632) 2>/dev/null && break
  kill -0 "$SERVER" 2>/dev/null || break
  sleep 0.1
done
(exec 3<>/dev/tcp/127.0.0.1/632) 2>/dev/null || { cat "$WORK/server.log" >&2; fail "the confined server did not listen on port 632"; }
note "the confined server listens on port 632"
grep -q 'Up to .* clients' "$WORK/server.log" || true
"$APP" add -d Spool -m vellumix -v vellumix:/ >/dev/null || fail "cannot add the printer Spool"
"$APP" add -d Home -m vellumix -v vellumix:/home >/dev/null || fail "cannot add the printer Home"

# Documents made by other programs.
install -d -m 0755 "$WORK/docs"
D=$WORK/docs
cp "$SRC/data/sample.ps" "$D/sample.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$D/sample.pdf" "$D/sample.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -r300 -sOutputFile="$D/sample.pwg" "$D/sample.ps" >/dev/null
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=urf -r300 -dcupsColorSpace=19 -dcupsBitsPerColor=8 -sOutputFile="$D/sample.urf" "$D/sample.ps" >/dev/null
convert -size 600x400 gradient:red-blue "$D/sample.jpg"
convert -size 600x400 gradient:green-yellow "$D/sample.png"
printf '%%!PS\n{ 1 pop } loop\n' >"$D/endless.ps"
cat >"$WORK/print.test" <<'TEST'
{
  NAME "Print-Job"
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name job-name "$jobname"
  ATTR mimeMediaType document-format $format
  FILE $filename
  STATUS successful-ok
  EXPECT job-id OF-TYPE integer
}
TEST

# job_state PRINTER NAME: the state the application lists for the newest
# job of that name.
job_state() { "$APP" jobs -d "$1" 2>/dev/null | awk -v n="$2" '$NF == n {print $1, $2}' | sort -n | tail -n 1 | cut -d' ' -f2; }
# wait_job PRINTER NAME: until the job has ended (bounded); its state.
wait_job() {
  local state=
  for _ in $(seq 1 600); do
    state=$(job_state "$1" "$2")
    case $state in completed | canceled | aborted) break ;; esac
    sleep 0.1
  done
  printf '%s' "$state"
}

# kind file format job-name; the last job replaces the first one's PDF.
kinds=(
  "pdf sample.pdf application/pdf cf-pdf"
  "postscript sample.ps application/postscript cf-ps"
  "jpeg sample.jpg image/jpeg cf-jpeg"
  "png sample.png image/png cf-png"
  "pwg sample.pwg image/pwg-raster cf-pwg"
  "urf sample.urf image/urf cf-urf"
  "pdf-again sample.pdf application/pdf cf-pdf"
)
failed=()
for printer in Spool Home; do
  case $printer in
    Spool) out=/var/spool/vellumix/$USER_NAME ;;
    Home) out=/home/$USER_NAME/PDF ;;
  esac
  for k in "${kinds[@]}"; do
    read -r kind file format name <<<"$k"
    if ! ipptool -t -d jobname="$name" -d format="$format" -f "$D/$file" \
      "ipp://$USER_NAME:$PASSWORD@localhost:632/ipp/print/$printer" "$WORK/print.test" >>"$WORK/ipptool.log" 2>&1; then
      failed+=("$kind to $printer: refused")
      continue
    fi
    state=$(wait_job "$printer" "$name")
    [ "$state" = completed ] || { failed+=("$kind to $printer: ${state:-not listed}"); continue; }
    # PostScript keeps its own title (sample.ps has one).
    pdf=$(find "$out" -maxdepth 1 -newer "$WORK/print.test" -name '*.pdf' -user "$USER_NAME" -printf '%T@ %p\n' 2>/dev/null |
      sort -n | tail -n 1 | cut -d' ' -f2-)
    [ -n "$pdf" ] && head -c 5 "$pdf" | grep -q '%PDF-' || { failed+=("$kind to $printer: no PDF of the account in $out"); continue; }
    touch "$WORK/print.test"
    note "$kind to $printer: $pdf"
  done
done

# A cancelled job ends its processes, which run as the account.
if ipptool -t -d jobname=cf-endless -d format=application/postscript -f "$D/endless.ps" \
  "ipp://$USER_NAME:$PASSWORD@localhost:632/ipp/print/Spool" "$WORK/print.test" >>"$WORK/ipptool.log" 2>&1; then
  running=
  for _ in $(seq 1 300); do pgrep -u "$USER_NAME" gs >/dev/null && { running=1; break; }; sleep 0.1; done
  if [ -z "$running" ]; then
    failed+=("endless job: Ghostscript never ran as the account")
  else
    job=$("$APP" jobs -d Spool | awk '$NF == "cf-endless" {print $1}')
    "$APP" cancel -d Spool -j "$job" >/dev/null 2>&1 || failed+=("endless job: cannot cancel job $job")
    for _ in $(seq 1 300); do pgrep -u "$USER_NAME" >/dev/null || break; sleep 0.1; done
    if pgrep -u "$USER_NAME" >/dev/null; then
      failed+=("cancelled job: processes of the account still run: $(pgrep -a -u "$USER_NAME" | head -n 3)")
      pkill -KILL -u "$USER_NAME" || true
    else
      note "cancelled job: no process of the account is left"
    fi
  fi
else
  failed+=("endless job: refused")
fi

# The backend's log of each printer, where the administrator reads it.
for printer in Spool Home; do
  [ -s "/var/log/cups/vellumix-${printer}_log" ] || failed+=("backend: no log in /var/log/cups/vellumix-${printer}_log")
done
# A job that made its PDF may still have lost a step (its page count):
# the backend logs each as an error. Its start names its ids at that level.
while IFS= read -r line; do
  failed+=("backend: $line")
done < <(grep -h '\[ERROR\]' /var/log/cups/vellumix-*_log | grep -v '\[ERROR\] group id [0-9]*, user id [0-9]*$' || true)

if [ ${#failed[@]} -gt 0 ]; then
  printf 'under the confinement: %s\n' "${failed[@]}" >&2
  tail -n 30 "$WORK/server.log" >&2
  for log in /var/log/cups/*; do [ -f "$log" ] && tail -n 5 "$log" >&2; done
  fail "${#failed[@]} check(s) failed under the unit's confinement"
fi
passed "every kind of job printed under the unit's confinement"
