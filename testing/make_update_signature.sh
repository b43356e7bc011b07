#!/bin/sh
# Test signing of update packages (never a release key).
#   make_update_signature.sh keys <folder>
#       makes the test key pair (Ed25519) in <folder>
#   make_update_signature.sh sign <key.pem> <file> <version> <lang> [<parameter>...]
#       prints the base64 signature of the package <file> announced as <version> for <lang> (lower
#       case) with its setup command's parameters (as the tool reads them: /S, /silent, /upgrade)
# The update tool checks the Ed25519 signature of the record that binds them:
#   vireola-update\nversion=<version>\nlang=<lang>\nsha256=<hex digest of the file>\nsetup=<parameters>\n
set -eu
case "${1:-}" in
keys)
    openssl genpkey -algorithm ed25519 -out "$2/update_test_key.pem"
    openssl pkey -in "$2/update_test_key.pem" -pubout -out "$2/update_test_key.pub.pem"
    ;;
sign)
    [ $# -ge 5 ] || { echo "usage: $0 sign <key.pem> <file> <version> <lang> [<parameter>...]" >&2; exit 2; }
    key=$2 file=$3 version=$4 lang=$5
    shift 5
    record=$(mktemp)
    trap 'rm -f "$record"' EXIT
    digest=$(openssl dgst -sha256 -r "$file" | cut -d' ' -f1)
    printf 'vireola-update\nversion=%s\nlang=%s\nsha256=%s\nsetup=%s\n' "$version" "$lang" "$digest" "$*" > "$record"
    openssl pkeyutl -sign -inkey "$key" -rawin -in "$record" | base64 -w0
    echo
    ;;
*)
    echo "usage: $0 keys <folder> | sign <key.pem> <file> <version> <lang> [<parameter>...]" >&2
    exit 2
    ;;
esac
