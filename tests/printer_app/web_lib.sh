# shellcheck shell=bash
# The web tests' helpers (sourced after app_test_lib.sh): headless
# Chromium.
chrome=$(command -v chromium || true)
[ -n "$chrome" ] || fail "missing chromium (package chromium)"

browse() {  # browse NAME URL: the page's DOM in NAME.html, its picture in NAME.png
  "$chrome" --headless --no-sandbox --disable-gpu --user-data-dir="$WORK/chrome" --window-size=1200,900 \
    --screenshot="$ARTIFACTS/$1.png" "$2" >>"$WORK/chrome.log" 2>&1 || fail "chromium could not show $2"
  "$chrome" --headless --no-sandbox --disable-gpu --user-data-dir="$WORK/chrome" --dump-dom "$2" \
    >"$ARTIFACTS/$1.html" 2>>"$WORK/chrome.log" || fail "chromium could not read $2"
}
