#!/usr/bin/env bash
# Fails when folders include each other in a cycle: each folder is a layer, and a layer includes only
# the layers below it. An edge is a file's folder and the folder of a header it includes by its path
# from the repository root ("platform/com/objbase.h"). The skin framework's rooms (UILibs/ui_base/core,
# controls, ...; not its tests) are one library and count as one layer: a panel builds its children
# through the factory, which knows every element, so the rooms use each other both ways.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

edges=$(find . \( -path './build*' -o -path './.git' \) -prune -o -type f \
    \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.inc' \) -print0 |
  xargs -0 awk '
    function layer(dir) { if (dir !~ /\/tests$/) sub(/^UILibs\/ui_base\/.*/, "UILibs/ui_base", dir); return dir }
    FNR == 1 { from = FILENAME; sub(/^\.\//, "", from); sub(/\/[^\/]*$/, "", from); from = layer(from) }
    /^[ \t]*#[ \t]*include[ \t]*"[^"]*\/[^"]*"/ {
      to = $0; sub(/^[^"]*"/, "", to); sub(/".*$/, "", to); sub(/\/[^\/]*$/, "", to); to = layer(to)
      if (to != from) print from, to
    }' | sort -u)

if ! loops=$(printf '%s\n' "$edges" | tsort 2>&1 >/dev/null); then
  echo "Folders that include each other in a cycle:"
  printf '%s\n' "$loops" | sed -n 's/^tsort: //p' | grep -v 'input contains a loop' | sed 's/^/  /'
  for folder in $(printf '%s\n' "$loops" | sed -n 's/^tsort: //p' | grep -v 'input contains a loop' | sort -u); do
    printf '%s\n' "$edges" | awk -v f="$folder" '$1 == f' | while read -r from to; do
      if printf '%s\n' "$loops" | grep -qx "tsort: $to"; then echo "  $from includes $to"; fi
    done
  done
  exit 1
fi
echo "No cycles among $(printf '%s\n' "$edges" | wc -l) folder dependencies."
