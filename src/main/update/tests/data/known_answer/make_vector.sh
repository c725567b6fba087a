#!/usr/bin/env bash
# Makes the known-answer vector of the signed installer format with the openssl
# command-line tool alone, so that the shell's reader and the signing tool are
# tested against bytes that neither of them produced. Run from this directory;
# the outputs are committed:
#   publisher.pem   the vector's private key (a test key, signs nothing else)
#   publisher.hex   its raw public key, 64 hex digits
#   installer.bin   the installer's bytes
#   signed.bin      the installer followed by its trailer
set -euo pipefail
cd "$(dirname "$0")"
[ -f publisher.pem ] || openssl genpkey -algorithm ed25519 -out publisher.pem
openssl pkey -in publisher.pem -pubout -outform DER | tail -c 32 | od -An -tx1 | tr -d ' \n' >publisher.hex

printf 'known-answer installer\n\000\001\002\377 bytes of every kind\n' >installer.bin
digest=$(openssl dgst -sha256 -r installer.bin | cut -c1-64)
printf 'format=kolva-installer/2\nproduct=qz.kolva.desktop.plotweaver\nversion=1.4.0\nsha256=%s\n' \
    "$digest" >statement.txt
openssl pkeyutl -sign -inkey publisher.pem -rawin -in statement.txt -out signature.bin
{
    cat installer.bin statement.txt signature.bin
    printf '%08dKVINSIG2' "$(wc -c <statement.txt)"
} >signed.bin
rm statement.txt signature.bin
