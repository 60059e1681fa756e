# ippeveprinter (cups-ipp-utils) beside the application, for the benches
# that compare the two (sourced after tests/printer_app/app_test_lib.sh).
# It "prints" with a command of ours that makes the PDF as the backend
# would for PDF (Ghostscript's pdfwrite) and JPEG (ImageMagick), and keeps
# a PWG raster document as it came: it has no raster-to-PDF of its own.
#
#   start_ippeveprinter FORMATS: ippeveprinter taking FORMATS (comma
#   separated), its outputs in $WORK/out/eve; sets eve_port and eve_pid and
#   stops it (and its private D-Bus) on exit.
start_ippeveprinter() {
  install -d -m 0755 "$WORK/eve" "$WORK/eve/spool" "$WORK/out/eve"
  # ippeveprinter wants a D-Bus system bus even with DNS-SD off: a private one.
  cat >"$WORK/eve/bus.conf" <<EOF
<busconfig><type>system</type><listen>unix:path=$WORK/eve/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/></policy></busconfig>
EOF
  dbus-daemon --config-file="$WORK/eve/bus.conf" --fork --print-pid >"$WORK/eve/bus.pid"
  at_exit kill "$(cat "$WORK/eve/bus.pid")"
  cat >"$WORK/eve/print" <<EOF
#!/bin/sh
# ippeveprinter's print command: FILE, with its format in CONTENT_TYPE.
out=$WORK/out/eve/\$(basename "\$1")
case "\$CONTENT_TYPE" in
  application/pdf) exec gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="\$out.pdf" "\$1" ;;
  image/jpeg) exec convert "\$1" "\$out.pdf" ;;
  *) exec cp "\$1" "\$out.pwg" ;;
esac
EOF
  chmod 0755 "$WORK/eve/print"
  eve_port=$(random_port)
  DBUS_SYSTEM_BUS_ADDRESS=unix:path=$WORK/eve/bus ippeveprinter -r off -p "$eve_port" -d "$WORK/eve/spool" \
    -c "$WORK/eve/print" -f "$1" -M Bench -m Eve -n localhost Eve >"$WORK/eve/log" 2>&1 &
  eve_pid=$!
  at_exit kill "$eve_pid"
  local i
  for i in $(seq 1 100); do port_in_use "$eve_port" && break; sleep 0.1; done
}
