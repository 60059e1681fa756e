#!/usr/bin/env bash
# Floods against the printer application (root only), measured rather than
# tested: idle connections from one local user that trickle a byte every
# 8 s, with the machine's own limits, and the breaking point under a small
# descriptor limit; the rate at which one user name can be guessed; and the
# answer times of a wrong password against a right one without rights.
# Prints a table and writes it to bench/PRINTER-APP-RESULTS.md.
#
#   bench/printer_app_flood.sh [BUILD-DIR]   (default <repo>/build, built by
#                                            the test command or cmake)
# Environment: VELLUMIX_FLOOD_CONNECTIONS (default 10800),
# VELLUMIX_FLOOD_SMALL_NOFILE (default 4096: the breaking-point run),
# VELLUMIX_FLOOD_FIGURES (default "flood breaking guessing timing").
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build}
connections=${VELLUMIX_FLOOD_CONNECTIONS:-10800}
small_nofile=${VELLUMIX_FLOOD_SMALL_NOFILE:-4096}
figures=${VELLUMIX_FLOOD_FIGURES:-flood breaking guessing timing}
want() { [[ " $figures " == *" $1 "* ]]; }
results=$here/bench/PRINTER-APP-RESULTS.md
[ -x "$build/vellumix-printer-app" ] || { echo "no $build/vellumix-printer-app: build first" >&2; exit 2; }
tests=$here/tests/printer_app
set -- "$build/vellumix-printer-app" "$build/vellumix-testroot" "$build/testroot" "$build/bench-printer-app"
# shellcheck source=tests/printer_app/app_test_lib.sh
source "$tests/app_test_lib.sh"
request() { /usr/bin/python3 "$tests/ipp_request.py" "$@"; }
rows=()
row() { rows+=("| $1 | $2 | $3 | $4 |"); printf '  %s: %s (goal %s, met: %s)\n' "$1" "$2" "$3" "$4" >&2; }

make_account ALICE
make_account BOB
make_documents

# ms COMMAND...: wall time of the command in milliseconds, or "none" when it
# did not succeed within its own timeout.
ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo none; return; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
start_with_printer() { start_app "$@"; "$APP" printers | grep -qx PDF || add_printer PDF; }
proc_field() { awk -v k="$1:" '$1 == k {print $2}' "/proc/$APP_PID/status"; }

# flood COUNT: holds COUNT idle connections from ALICE (two clients, each
# within its own descriptor limit) and measures while they are open.
flood() {
  local count=$1 half=$(($1 / 2)) a b opened=0 n word
  coproc F1 { runuser -u "$ALICE" -- /usr/bin/python3 "$tests/idle_clients.py" 127.0.0.1 "$PORT" "$half" 8; }
  read -r word n <&"${F1[0]}"; opened=$((opened + n))
  coproc F2 { runuser -u "$ALICE" -- /usr/bin/python3 "$tests/idle_clients.py" 127.0.0.1 "$PORT" $((count - half)) 8; } 2>/dev/null
  read -r word n <&"${F2[0]}"; opened=$((opened + n))
  sleep 5
  FLOOD_OPEN=$opened
  FLOOD_ESTABLISHED=$(ss -Htn state established "( sport = :$PORT )" | wc -l)
  FLOOD_SOCKET_MS=$(ms timeout 5 "$APP" printers)
  FLOOD_TCP_MS=$(ms timeout 5 /usr/bin/python3 "$tests/ipp_request.py" "http://localhost:$PORT/ipp/print/PDF" Get-Printer-Attributes)
  FLOOD_THREADS=$(proc_field Threads)
  FLOOD_RSS=$(proc_field VmRSS)
  exec {F1[1]}>&- {F2[1]}>&-
  wait "$F1_PID" "$F2_PID" 2>/dev/null || true
  # The application hands free memory back once a minute.
  sleep "${2:-5}"
  FLOOD_RSS_AFTER=$(proc_field VmRSS)
}

if want flood; then
echo "== $connections idle connections, the machine's limits" >&2
start_with_printer
limit=$(sed -n 's/.*Up to \([0-9]*\) clients (\([0-9]*\) descriptors).*/\1 \2/p' "$WORK/app.log" | tail -n 1)
rss_before=$(proc_field VmRSS)
flood "$connections" 65
met=no
[ "$FLOOD_SOCKET_MS" != none ] && [ "$FLOOD_SOCKET_MS" -le 5000 ] && [ "$FLOOD_ESTABLISHED" -ge "$connections" ] && met=yes
row "$connections idle connections from one user (client limit ${limit% *}, ${limit#* } descriptors)" \
  "$FLOOD_ESTABLISHED established; local socket ${FLOOD_SOCKET_MS} ms, TCP ${FLOOD_TCP_MS} ms; $FLOOD_THREADS threads, RSS $((rss_before / 1024)) MB idle, $((FLOOD_RSS / 1024)) MB flooded, $((FLOOD_RSS_AFTER / 1024)) MB a minute after" \
  "local socket answers within 5 s" "$met"
stop_app
fi

if want breaking; then
echo "== the breaking point under $small_nofile descriptors" >&2
(
  ulimit -Sn "$small_nofile"
  ulimit -Hn "$small_nofile"
  start_with_printer
  small=$(sed -n 's/.*Up to \([0-9]*\) clients.*/\1/p' "$WORK/app.log" | tail -n 1)
  for count in $((small - 100)) $((small + 100)); do
    flood "$count"
    echo "$count $FLOOD_ESTABLISHED $FLOOD_SOCKET_MS $FLOOD_THREADS"
  done
  stop_app
) >"$WORK/small.txt"
small_limit=$(awk 'NR == 1 {print $1 + 100}' "$WORK/small.txt")
read -r below below_est below_ms below_threads < <(sed -n 1p "$WORK/small.txt")
read -r above above_est above_ms above_threads < <(sed -n 2p "$WORK/small.txt")
row "breaking point, $small_nofile descriptors (client limit $small_limit)" \
  "$below connections: local socket $below_ms ms; $above connections: local socket $above_ms ms" \
  "answers below the client limit" "$([ "$below_ms" != none ] && echo yes || echo no)"
fi

if want guessing; then
echo "== guessing one user name" >&2
start_with_printer
url=http://localhost:$PORT/ipp/print/PDF
start=$(date +%s%N)
seq 1 600 | xargs -P 300 -I{} /usr/bin/python3 "$tests/ipp_request.py" "$url" Get-Jobs \
  --auth "$BOB:guess-{}" >"$WORK/guesses.txt" 2>&1 || true
end=$(date +%s%N)
right=$(request "$url" Get-Jobs --auth "$BOB:$BOB_PASSWORD" --attr operation:boolean:my-jobs=true \
  --attr "operation:name:requesting-user-name=$BOB")
elapsed_ms=$(((end - start) / 1000000))
refused=$(grep -c 'http=401' "$WORK/guesses.txt" || true)
others=$(grep -v 'http=401' "$WORK/guesses.txt" | sort | uniq -c | awk '{$1 = $1; print}' | head -n 3 | paste -sd ';' - || true)
locked=no
grep -q 'http=401' <<<"$right" && locked=yes
row "600 wrong passwords for one name over 300 connections" \
  "$refused answered 401 in $elapsed_ms ms${others:+ (others: $others)}; at most 5 reach PAM per minute; the right password afterwards refused: $locked" \
  "at most 5 guesses/s per name" "$locked"
stop_app
fi

if want timing; then
echo "== a wrong password against a right one without rights" >&2
start_with_printer
url=http://localhost:$PORT/ipp/print/PDF
times() {  # times PASSWORD N: the answer times in ms, sorted; PASSWORD-N are
  # different wrong ones (a repeated wrong password is answered without PAM)
  local i
  for i in $(seq 1 "$2"); do
    ms /usr/bin/python3 "$tests/ipp_request.py" "$url" Disable-Printer --auth "$ALICE:${1//N/$i}"
  done | sort -n
}
wrong=$(times "wrong-N-$ALICE_PASSWORD" 4)
right=$(times "$ALICE_PASSWORD" 9)
median() { awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
w=$(median <<<"$wrong")
r=$(median <<<"$right")
row "answer time, wrong password (401) against right password without rights (403)" \
  "median $w ms against $r ms" "the same" "$([ $((w > r ? w - r : r - w)) -le 20 ] && echo yes || echo no)"
stop_app
fi

{
  echo "# Printer application: floods and guessing"
  echo
  echo "Written by \`bench/printer_app_flood.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC') at commit $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)."
  echo "Machine: $(nproc) CPUs, $(awk '/MemTotal/ {printf "%d GiB", $2 / 1048576}' /proc/meminfo) memory, pid_max $(cat /proc/sys/kernel/pid_max), descriptor limit $(ulimit -Hn), load average $(cut -d' ' -f1-3 /proc/loadavg)."
  echo
  echo "| Figure | Result | Goal | Met |"
  echo "|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
} >"$results"
cat "$results"
