#!/usr/bin/env bash
# The program's own start and what the build checks of it (tools/check_image.py): an image whose
# symbols are kept works as the stripped one does (one failing case, driven under Wine); and each
# assumption of the start, broken once by a fixture of the tests' own, stops the build with the
# reason. Runs in the test run's Wine prefix and desktop.
# Usage: image_test.sh ROOT DRIVER_TESTS_EXE UNSTRIPPED_INSTALL_EXE
set -uo pipefail
ROOT=$1 DRIVER=$2 UNSTRIPPED=$3
source "$ROOT/tests/support/build_test.sh"

# Kept symbols change nothing: the image reports a failure as the stripped one does.
[ -f "$UNSTRIPPED" ] || fail "no unstripped image at $UNSTRIPPED"
x86_64-w64-mingw32-nm "$UNSTRIPPED" >"$work/symbols" 2>/dev/null
grep -q WinMainCRTStartup "$work/symbols" || fail "$UNSTRIPPED has no symbols"
QUORVANE_INSTALL_EXE=$(winpath "$UNSTRIPPED") \
  "$WINE" "$DRIVER" --gtest_filter='Lifecycle.ANumberForSystemRootIsReportedAndTheInitialBaseDirIsUsed' ||
  fail "the unstripped image does not report a failure as the stripped one does"

# The entry point: an image that starts elsewhere than the program's start is refused.
map=$ROOT/build/x86_64/Install.map image=$ROOT/build/x86_64/Install.exe
[ -f "$map" ] && [ -f "$image" ] || fail "no image and map in build/x86_64"
python3 "$ROOT/tools/check_image.py" "$map" "$image" || fail "the program's own image does not pass its checks"
cp "$image" "$work/moved.exe"
python3 - "$work/moved.exe" <<'EOF'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
entry = struct.unpack_from("<I", data, pe + 24 + 16)[0]
struct.pack_into("<I", data, pe + 24 + 16, entry + 16)
open(path, "wb").write(data)
EOF
python3 "$ROOT/tools/check_image.py" "$map" "$work/moved.exe" > "$work/log" 2>&1 && fail "an image that starts elsewhere passed"
grep -q "not at the program's start" "$work/log" || fail "no reason given for the entry point"
echo "== an image that starts elsewhere: refused"

# Each fixture added to the program stops its build, naming the reason.
build=$work/build
stops() {  # stops FIXTURE MESSAGE
  local fixture=$1 message=$2
  [ -f "$ROOT/tests/image/$fixture" ] || fail "no fixture $fixture"
  if cmake --preset x86_64 -S "$ROOT" -B "$build" -DINSTALL_TESTS=OFF \
       -DINSTALL_IMAGE_FIXTURE="$ROOT/tests/image/$fixture" >"$work/log" 2>&1 &&
     cmake --build "$build" --target Install -j "$(nproc)" >>"$work/log" 2>&1; then
    fail "$fixture: the build went through"
  fi
  grep -qF "$message" "$work/log" || fail "$fixture: no message \"$message\""
  echo "== $fixture: stopped with \"$message\""
}
stops ThreadCallback.cpp "a thread callback"
stops Initialiser.cpp "an initialiser in the C runtime's table"
stops ArgumentData.cpp "the C runtime's argument data"
stops DataImport.cpp "pseudo-relocations"
echo "PASS"
