#!/usr/bin/env bash
# The run command's start step, as a new user meets it: an unprivileged user, a fresh Wine
# prefix, no display. The window must come up and be pictured, its staging folder must be inside
# the prefix (C:\QuorvaneTemp), and nothing may appear at the root of the host's file system.
# Usage: run_test.sh ROOT INSTALL_EXE WINDRIVER_EXE
set -uo pipefail
ROOT=$1 EXE=$2 WINDRIVER=$3
source "$ROOT/scripts/setup.sh"
set +e

fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" != 0 ] || fail "run this as an unprivileged user (scripts/test does)"
[ ! -e /QuorvaneTemp ] || fail "/QuorvaneTemp is already there on the host: the test could not tell"

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
unset DISPLAY WINEDLLOVERRIDES
cleanup() { env WINEPREFIX="$WINEPREFIX" /usr/lib/wine/wineserver -k 2>/dev/null; stop_display; rm -rf "$work"; }
trap cleanup EXIT

make_prefix "$WINEPREFIX"
ensure_display
start_desktop || fail "no Wine desktop"

staged() {
  [ -d "$WINEPREFIX/drive_c/QuorvaneTemp" ] || { echo "no C:\\QuorvaneTemp in the prefix" >&2; return 1; }
  [ ! -e /QuorvaneTemp ] || { echo "/QuorvaneTemp appeared on the host" >&2; return 1; }
  "$WINE" "$WINDRIVER" rect TForm1 > "$work/rect" || { echo "no window to measure" >&2; return 1; }
}
picture_and_close "$EXE" "$WINDRIVER" "$work/shot.png" staged || fail "the start step failed (see above)"

# The window's area of the picture holds the drawn window (banner, texts, buttons: many colours),
# not the empty desktop (one colour).
rect=$(tr -d '\r' < "$work/rect")
colours=$(convert "$work/shot.png" -crop "$rect" +repage -format %k info:)
echo "window $rect: $colours colours in the picture"
[ "${colours:-0}" -gt 50 ] || fail "the picture shows no drawn window at $rect"
[ ! -e "$WINEPREFIX/drive_c/QuorvaneTemp" ] || fail "the staging folder stayed after the close"
[ ! -e /QuorvaneTemp ] || fail "/QuorvaneTemp appeared on the host"
echo "PASS"
