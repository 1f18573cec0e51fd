#!/usr/bin/env bash
# The release image: the same bytes from the same sources, and signed when a certificate is given.
#   release_test.sh SOURCE_DIR WINE WINDRIVER_EXE
# Builds the product image twice in two fresh build folders and compares them; then, with a
# throw-away certificate authority and certificates made here (never kept), signs it and checks
# the signature, the kit inside, a change of one byte, a signed x86_64 image under Wine, and the
# two ways a signing must stop the build. Exit code 0 when every check held.
set -u
SOURCE=$1 WINE=$2 WINDRIVER=$3
WORK=$(mktemp -d /tmp/quorvane-release.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
failures=0
pass() { echo "ok:   $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }

# configure DIR ARCH [cmake options...]: a fresh build folder for one architecture's Install.exe.
configure() {
  local dir=$1 arch=$2; shift 2
  cmake -S "$SOURCE" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$SOURCE/cmake/$arch-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DINSTALL_TESTS=OFF "$@" >"$dir.configure.log" 2>&1
}
build() { cmake --build "$1" -j "$(nproc)" --target Install >"$1.build.log" 2>&1; }
checksum_right() { python3 "$SOURCE/tools/pe_stamp.py" --check "$1"; }
stamp_of() {  # the PE header's time stamp
  python3 -c "import struct,sys; d=open(sys.argv[1],'rb').read(); print(struct.unpack_from('<I',d,struct.unpack_from('<I',d,0x3c)[0]+8)[0])" "$1"
}

# --- Two fresh builds, in folders of different names and depths, seconds apart.
SECONDS=0
one=$WORK/one two=$WORK/a/second/build-folder
mkdir -p "$one" "$two"
configure "$one" i686 && build "$one" || { cat "$one.build.log"; fail "first build"; exit 1; }
sleep 1
configure "$two" i686 && build "$two" || { cat "$two.build.log"; fail "second build"; exit 1; }
echo "two fresh builds of the i686 image: ${SECONDS} s"
check "two fresh builds give the same bytes" cmp "$one/Install.exe" "$two/Install.exe"
check "no build folder in the image" bash -c "! grep -a -q -e '$WORK' -e '$SOURCE' '$one/Install.exe'"
check "the header time stamp is 0 without SOURCE_DATE_EPOCH" test "$(stamp_of "$one/Install.exe")" = 0
check "the checksum is right for the bytes" checksum_right "$one/Install.exe"
cp "$two/Install.exe" "$WORK/stamped.exe"
SOURCE_DATE_EPOCH=1765000000 python3 "$SOURCE/tools/pe_stamp.py" "$WORK/stamped.exe"
check "SOURCE_DATE_EPOCH sets the time stamp" test "$(stamp_of "$WORK/stamped.exe")" = 1765000000
check "and the checksum follows it" checksum_right "$WORK/stamped.exe"

# --- A throw-away authority, a code-signing certificate and one for web servers only.
pki=$WORK/pki
mkdir -p "$pki"
export INSTALL_SIGN_PASSWORD="a pass phrase with spaces and \$igns"
(
  cd "$pki" || exit 1
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Throwaway Test Authority" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
  for kind in codeSigning serverAuth; do
    openssl req -newkey rsa:2048 -nodes -keyout $kind.key -out $kind.csr -subj "/CN=Quorvane test $kind"
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' $kind >$kind.ext
    openssl x509 -req -in $kind.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out $kind.pem -days 2 -extfile $kind.ext
    openssl pkcs12 -export -inkey $kind.key -in $kind.pem -certfile ca.pem -out $kind.p12 -passout env:INSTALL_SIGN_PASSWORD
  done
) >"$pki.log" 2>&1 || { cat "$pki.log"; fail "making the throw-away certificates"; exit 1; }

# --- Signed: the first build again, with the code-signing certificate.
unsigned_size=$(stat -c %s "$one/Install.exe")
configure "$one" i686 -DINSTALL_SIGN_PKCS12="$pki/codeSigning.p12"
touch "$one/libinstallcore.a"  # links again, and signs
build "$one"
check "the signed build succeeds" test -f "$one/Install.exe"
echo "a signature adds $(( $(stat -c %s "$one/Install.exe") - unsigned_size )) bytes"
check "the signature verifies against the authority" osslsigncode verify -CAfile "$pki/ca.pem" -in "$one/Install.exe"
check "the signature is SHA-256 and names the program" bash -c \
  "osslsigncode verify -CAfile '$pki/ca.pem' -in '$one/Install.exe' 2>&1 | grep -q 'Text description: Quorvane installation programme' &&
   osslsigncode verify -CAfile '$pki/ca.pem' -in '$one/Install.exe' 2>&1 | grep -q 'Message digest algorithm  : SHA256'"
check "the signed image's checksum is right" checksum_right "$one/Install.exe"
check "the ten kit files inside the signed image are those of kit/" python3 - "$one/Install.exe" "$SOURCE/kit" <<'PY'
import os, sys
image = open(sys.argv[1], "rb").read()
names = sorted(os.listdir(sys.argv[2]))
missing = [n for n in names if image.find(open(os.path.join(sys.argv[2], n), "rb").read()) < 0]
sys.exit(1 if len(names) != 10 or missing else 0)
PY
osslsigncode remove-signature -in "$one/Install.exe" -out "$WORK/unsigned.exe" >/dev/null 2>&1
check "without its signature, the signed image is the unsigned build" cmp "$WORK/unsigned.exe" "$two/Install.exe"
cp "$one/Install.exe" "$WORK/tampered.exe"
python3 -c "import sys; p=sys.argv[1]; d=bytearray(open(p,'rb').read()); d[len(d)//2]^=1; open(p,'wb').write(d)" "$WORK/tampered.exe"
check "one byte changed makes the verification fail" bash -c "! osslsigncode verify -CAfile '$pki/ca.pem' -in '$WORK/tampered.exe' >/dev/null 2>&1"

# --- A signed x86_64 image still starts, shows its window and closes with exit code 0.
x64=$WORK/x86_64
mkdir -p "$x64"
configure "$x64" x86_64 -DINSTALL_SIGN_PKCS12="$pki/codeSigning.p12" && build "$x64" || cat "$x64.build.log"
check "the signed x86_64 image verifies" osslsigncode verify -CAfile "$pki/ca.pem" -in "$x64/Install.exe"
root=$(mktemp -d "$WORK/root.XXXXXX")
"$WINE" reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion' /v SystemRoot /d "Z:${root//\//\\}" /f >/dev/null 2>&1
"$WINE" "$x64/Install.exe" &
program=$!
check "the signed x86_64 image shows its window" "$WINE" "$WINDRIVER" wait TForm1 60000
"$WINE" "$WINDRIVER" close TForm1
wait "$program"
code=$?
check "the signed x86_64 image closes with exit code 0 (it gave $code)" test "$code" = 0
"$WINE" reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion' /v SystemRoot /f >/dev/null 2>&1

# --- Signing that must stop the build, and take away the image that was there.
refuse() {  # refuse WHAT MESSAGE PKCS12 PASSWORD
  local what=$1 message=$2
  configure "$two" i686 -DINSTALL_SIGN_PKCS12= && build "$two"
  [ -f "$two/Install.exe" ] || { fail "$what: no unsigned image to begin with"; return; }
  configure "$two" i686 -DINSTALL_SIGN_PKCS12="$3"
  touch "$two/libinstallcore.a"
  if INSTALL_SIGN_PASSWORD=$4 cmake --build "$two" --target Install >"$two.refused.log" 2>&1; then
    fail "$what: the build went on"
  else
    check "$what: the build stops with its message" grep -q "$message" "$two.refused.log"
  fi
  check "$what: no image is left" test ! -e "$two/Install.exe"
}
refuse "a wrong password" "wrong password for" "$pki/codeSigning.p12" "not the password"
refuse "a certificate without the code-signing purpose" "is not for code signing" "$pki/serverAuth.p12" "$INSTALL_SIGN_PASSWORD"

echo "$failures failed"
[ "$failures" = 0 ]
