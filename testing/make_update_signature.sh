#!/bin/sh
# Test signing of update packages (never a release key).
#   make_update_signature.sh keys <folder>          makes the test key pair (Ed25519) in <folder>
#   make_update_signature.sh sign <key.pem> <file>   prints the base64 signature of <file>
# The update tool checks the Ed25519 signature of the SHA-256 digest of the package's bytes.
set -eu
case "${1:-}" in
keys)
    openssl genpkey -algorithm ed25519 -out "$2/update_test_key.pem"
    openssl pkey -in "$2/update_test_key.pem" -pubout -out "$2/update_test_key.pub.pem"
    ;;
sign)
    digest=$(mktemp)
    trap 'rm -f "$digest"' EXIT
    openssl dgst -sha256 -binary "$3" > "$digest"
    openssl pkeyutl -sign -inkey "$2" -rawin -in "$digest" | base64 -w0
    echo
    ;;
*)
    echo "usage: $0 keys <folder> | sign <key.pem> <file>" >&2
    exit 2
    ;;
esac
