#!/usr/bin/env bash
# Signs a linked PE image in place with Authenticode, SHA-256, under the given program name.
#   sign_image.sh IMAGE PKCS12 NAME [TIMESTAMP_URL]
# The certificate's password comes from the environment variable INSTALL_SIGN_PASSWORD only: it
# is handed to openssl by name and to osslsigncode on its standard input, never on a command line.
# On any failure the image is removed, so that no unsigned image stands where a signed one was
# asked for, and the message names the cause.
set -u
image=$1 pkcs12=$2 name=$3 url=${4:-}

fail() {
  echo "Signing $image failed: $*" >&2
  rm -f "$image" "$image.signed"
  exit 1
}

[ -r "$pkcs12" ] || fail "cannot read the certificate file $pkcs12."
[ -n "${INSTALL_SIGN_PASSWORD+set}" ] || fail "INSTALL_SIGN_PASSWORD is not set (the password of $pkcs12)."
certificate=$(openssl pkcs12 -in "$pkcs12" -passin env:INSTALL_SIGN_PASSWORD -nokeys -clcerts 2>/dev/null) ||
  fail "wrong password for $pkcs12, or it is not a PKCS#12 file."
[ -n "$certificate" ] || fail "$pkcs12 holds no certificate."
openssl x509 -noout -ext extendedKeyUsage <<<"$certificate" 2>/dev/null | grep -q "Code Signing" ||
  fail "the certificate in $pkcs12 is not for code signing (its extended key usage lacks Code Signing)."
openssl x509 -noout -checkend 0 <<<"$certificate" >/dev/null 2>&1 || fail "the certificate in $pkcs12 has expired."

args=(sign -pkcs12 "$pkcs12" -readpass /dev/stdin -h sha256 -n "$name")
[ -n "$url" ] && args+=(-ts "$url")
# A signing time from SOURCE_DATE_EPOCH makes the signed image reproducible too (RSA signatures
# are deterministic); a time stamp from an authority never is.
[ -n "${SOURCE_DATE_EPOCH:-}" ] && args+=(-time "$SOURCE_DATE_EPOCH")
printf '%s' "$INSTALL_SIGN_PASSWORD" | osslsigncode "${args[@]}" -in "$image" -out "$image.signed" >/dev/null 2>"$image.sign.log" ||
  fail "osslsigncode refused: $(tail -n 3 "$image.sign.log" | tr '\n' ' ')"
rm -f "$image.sign.log"
mv -f "$image.signed" "$image"
