#!/usr/bin/env bash
# Checks a signed installer with nothing but stock OpenSSL and coreutils:
#   tools/verify_installer.sh PUBLIC_KEY_HEX SIGNED_FILE
# PUBLIC_KEY_HEX is the publisher key as the build setting holds it (64 hex digits).
# Prints the signed statement and exits 0 when its signature and digest hold.
set -euo pipefail
key=$1 file=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

[ "$(tail -c 8 "$file")" = KVINSIG2 ] || { echo "no signature trailer" >&2; exit 1; }
n=$(tail -c 16 "$file" | head -c 8)
[[ $n =~ ^[0-9]{8}$ ]] || { echo "malformed trailer" >&2; exit 1; }
n=$((10#$n))                                   # the statement's length
size=$(stat -c %s "$file")
tail -c $((n + 80)) "$file" | head -c "$n" >"$tmp/statement"
tail -c 80 "$file" | head -c 64 >"$tmp/signature"
# The raw key inside the fixed DER header of an Ed25519 public key.
printf '302a300506032b6570032100%s' "$key" | tr a-f A-F | basenc --base16 -d >"$tmp/key.der"
openssl pkeyutl -verify -pubin -keyform DER -inkey "$tmp/key.der" -rawin \
    -in "$tmp/statement" -sigfile "$tmp/signature" >/dev/null
want=$(sed -n 's/^sha256=//p' "$tmp/statement")
have=$(head -c $((size - n - 80)) "$file" | sha256sum | cut -c1-64)
[ "$want" = "$have" ] || { echo "installer digest differs from the signed one" >&2; exit 1; }
cat "$tmp/statement"
