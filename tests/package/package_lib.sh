# shellcheck shell=bash
# Shared pieces of the package tests (sourced): the checks every test
# script shares, and the Debian package made from this build tree and
# unpacked into a folder.
# shellcheck source=tests/common/test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../common/test_lib.sh"

# unpack_package CPACK BINARY_DIR DEB_FILE_NAME WORK: the package in
# WORK/out, its files in WORK/root and its control files in WORK/control.
unpack_package() {
  local cpack=$1 binary_dir=$2 deb=$3 work=$4
  "$cpack" -G DEB -B "$work/out" --config "$binary_dir/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
  dpkg-deb -x "$work/out/$deb" "$work/root"
  dpkg-deb -e "$work/out/$deb" "$work/control"
}

# unit_values FILE KEY: the values of every KEY= line of a systemd unit, a
# line each, in their order.
unit_values() { sed -n "s/^$2=//p" "$1"; }

# running PID: the process is there and has not exited (a zombie, which
# waits for its parent to collect its status, has).
running() {
  local stat state
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  state=${stat##*) }
  state=${state%% *}
  [ -n "$state" ] && [ "$state" != Z ]
}
