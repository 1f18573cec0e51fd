#!/usr/bin/env bash
# A kit of the maker's own (-DINSTALL_KIT_DIR), as a maker meets it: a kit of 512 MiB, made here,
# gives an image whose Install writes every file byte for byte, and on the run's slow drive, the
# window answering throughout and a Cancel stopping it; a kit (of some MB) that lacks a file, has an empty one, or is larger
# than the image may carry stops the build with a message that names it. Runs in the test run's
# Wine prefix and desktop.
# Usage: kit_test.sh ROOT DRIVER_TESTS_EXE
set -uo pipefail
ROOT=$1 DRIVER=$2
source "$ROOT/tests/support/build_test.sh"

# Written to the run's slow drive (scripts/test makes it), so that the Install takes seconds.
[ -n "${QUORVANE_SLOWDISK:-}" ] || fail "no slow drive (QUORVANE_SLOWDISK): scripts/test makes one as root or with sudo"
kit=$work/kit
python3 "$ROOT/bench/make_big_kit.py" "$kit" $((512 << 20)) || fail "no kit made"
size=$(stat -c %s "$kit/_setup.1")
[ "$size" -gt $((500 << 20)) ] || fail "the kit's archive has $size bytes, not some 512 MiB"

build=$work/build
echo "== an image around a kit of $(cat "$kit"/* | wc -c) bytes"
cmake --preset x86_64 -S "$ROOT" -B "$build" -DINSTALL_TESTS=OFF -DINSTALL_KIT_DIR="$kit" >"$work/log" 2>&1 ||
  fail "configure"
cmake --build "$build" --target Install -j "$(nproc)" >>"$work/log" 2>&1 || fail "build"
QUORVANE_INSTALL_EXE=$(winpath "$build/Install.exe") QUORVANE_KIT_DIR=$(winpath "$kit") \
  "$WINE" "$DRIVER" --gtest_filter=Extraction.TheStandInKitIsWrittenByteForByte:Extraction.ALargeKitIsWrittenWithTheWindowAnsweringAndCancelStopsIt ||
  fail "Install of the large kit"

# Each faulty kit stops the build at configure or build time, with a message naming the cause.
stops() {  # stops WHAT MESSAGE CMAKE_OPTIONS...
  local what=$1 message=$2
  shift 2
  if cmake --preset x86_64 -S "$ROOT" -B "$build" "$@" >"$work/log" 2>&1 &&
     cmake --build "$build" --target Install >>"$work/log" 2>&1; then
    fail "$what: the build went through"
  fi
  grep -qF "$message" "$work/log" || fail "$what: no message \"$message\""
  echo "== $what: stopped with \"$message\""
}
rm -rf "$build" "$kit"  # the large image and its kit: a gigabyte between them
small=$work/small
python3 "$ROOT/bench/make_big_kit.py" "$small" $((8 << 20)) || fail "no small kit made"
cp -r "$small" "$work/lacking" && rm "$work/lacking/Setup.ini"
[ ! -e "$work/lacking/Setup.ini" ] || fail "the file to be missing is there"
stops "a kit that lacks a file" "lacks Setup.ini" -DINSTALL_KIT_DIR="$work/lacking"
cp -r "$small" "$work/empty" && : >"$work/empty/Disk1.id"
[ -f "$work/empty/Disk1.id" ] && [ ! -s "$work/empty/Disk1.id" ] || fail "the empty file is not there"
stops "a kit with an empty file" "Disk1.id is empty" -DINSTALL_KIT_DIR="$work/empty"
total=$(cat "$small"/* | wc -c)
stops "a kit larger than the image may carry" "holds $total bytes; the image can carry at most 4194304 bytes" \
  -DINSTALL_KIT_DIR="$small" -DINSTALL_KIT_LIMIT=4194304
echo "PASS"
