#!/usr/bin/env bash
# Checks the layers of the README's "Map of the code" against the includes. The table's rows are the
# layers, lowest first, and its second column names their folders; a file may include headers of its
# own layer and of the layers below it (a header is named by its path from the repository root,
# "platform/com/objbase.h"). The tests of a folder (`<folder>/tests/`) belong to the support layer
# with the test support they use. A source file in a folder the table does not name fails the check.
#
# Then no two folders may include each other, directly or through others. The skin framework's rooms
# (UILibs/ui_base/core, controls, ...; not its tests) are one library and count as one folder: a panel
# builds its children through the factory, which knows every element, so the rooms use each other
# both ways.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# "<layer number> <folder>/" for each folder of the table.
layers=$(awk '
  /^## Map of the code/ { inside = 1; next }
  inside && /^## / { exit }
  inside && /^\|/ {
    if ($0 ~ /^\| *Layer *\|/ || $0 ~ /^\|[- |]*$/) next
    n++
    split($0, cells, "|")
    folders = cells[3]
    while (match(folders, /`[^`]*\/`/)) {
      print n, substr(folders, RSTART + 1, RLENGTH - 2)
      folders = substr(folders, RSTART + RLENGTH)
    }
  }' README.md)
if [ -z "$layers" ]; then
  echo "README.md has no layer table under \"## Map of the code\"."
  exit 1
fi

sources() {
  find . \( -path './build*' -o -path './.git' \) -prune -o -type f \
    \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.inc' \) -print0
}

# Every include that reaches into a higher layer, and every file outside the table.
breaches=$(sources | xargs -0 awk -v table="$layers" '
  BEGIN {
    count = split(table, rows, "\n")
    for (i = 1; i <= count; i++) {
      split(rows[i], parts, " ")
      folder[i] = parts[2]
      level[i] = parts[1] + 0
      if (level[i] > top) top = level[i]
    }
  }
  # The layer of a path from the repository root: its longest listed folder; 0 when none.
  function layer(path,   i, best, length_) {
    if (path ~ /(^|\/)tests\//) return top
    best = 0; length_ = 0
    for (i = 1; i <= count; i++)
      if (index(path, folder[i]) == 1 && length(folder[i]) > length_) { best = level[i]; length_ = length(folder[i]) }
    return best
  }
  FNR == 1 {
    file = FILENAME; sub(/^\.\//, "", file)
    from = layer(file)
    if (from == 0) print file ": in no folder of the layer table"
  }
  from > 0 && /^[ \t]*#[ \t]*include[ \t]*"[^"]*\/[^"]*"/ {
    header = $0; sub(/^[^"]*"/, "", header); sub(/".*$/, "", header)
    to = layer(header)
    if (to > from) print file ": includes " header " of a higher layer"
  }')
if [ -n "$breaches" ]; then
  echo "Includes against the layers of the README's table (a layer includes only itself and those above it in the table):"
  printf '%s\n' "$breaches" | sed 's/^/  /'
  exit 1
fi

edges=$(sources |
  xargs -0 awk '
    function unit(dir) { if (dir !~ /\/tests$/) sub(/^UILibs\/ui_base\/.*/, "UILibs/ui_base", dir); return dir }
    FNR == 1 { from = FILENAME; sub(/^\.\//, "", from); sub(/\/[^\/]*$/, "", from); from = unit(from) }
    /^[ \t]*#[ \t]*include[ \t]*"[^"]*\/[^"]*"/ {
      to = $0; sub(/^[^"]*"/, "", to); sub(/".*$/, "", to); sub(/\/[^\/]*$/, "", to); to = unit(to)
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
echo "Includes keep to the $(printf '%s\n' "$layers" | cut -d' ' -f1 | sort -u | wc -l) layers; no cycles among $(printf '%s\n' "$edges" | wc -l) folder dependencies."
