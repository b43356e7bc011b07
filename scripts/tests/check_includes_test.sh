#!/usr/bin/env bash
# scripts/check-includes.sh on small trees of its own, each with the README's layer table: a tree that
# keeps the layers passes; an include into a higher layer, a file outside the table's folders and two
# folders that include each other fail, each with the file or folders named.
set -euo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/check-includes.sh
readme=$(cd "$(dirname "$0")/../.." && pwd)/README.md
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A tree with the repository's README and a header in the platform, engine and program layers.
tree() {
  rm -rf "$tmp/tree"
  mkdir -p "$tmp/tree/platform/base" "$tmp/tree/playback" "$tmp/tree/vireola/app" "$tmp/tree/vireola/app/tests"
  cp "$readme" "$tmp/tree/README.md"
  echo '#pragma once' >"$tmp/tree/platform/base/types.h"
  printf '#include "platform/base/types.h"\n' >"$tmp/tree/playback/core.h"
  printf '#include "playback/core.h"\n' >"$tmp/tree/vireola/app/main_window.h"
  printf '#include "vireola/app/main_window.h"\n#include "testing/x.h"\n' >"$tmp/tree/vireola/app/tests/t.cpp"
}

failures=0
expect() {  # expect <pass|fail> <text the output must hold> <what>
  local output status=0
  output=$(bash "$check" "$tmp/tree" 2>&1) || status=$?
  if { [ "$1" = pass ] && [ $status -ne 0 ]; } || { [ "$1" = fail ] && [ $status -eq 0 ]; } ||
     ! grep -qF -- "$2" <<<"$output"; then
    echo "FAILED: $3 (exit $status):"
    sed 's/^/    /' <<<"$output"
    failures=$((failures + 1))
  fi
}

tree
expect pass "Includes keep to the" "a tree that keeps the layers"

tree
printf '#include "vireola/app/main_window.h"\n' >>"$tmp/tree/playback/core.h"
expect fail "playback/core.h: includes vireola/app/main_window.h of a higher layer" "an engine file including a program header"

tree
mkdir -p "$tmp/tree/elsewhere"
echo '#pragma once' >"$tmp/tree/elsewhere/x.h"
expect fail "elsewhere/x.h: in no folder of the layer table" "a file outside the table"

tree
mkdir -p "$tmp/tree/platform/kernel"
printf '#include "platform/base/types.h"\n' >"$tmp/tree/platform/kernel/a.h"
printf '#include "platform/kernel/a.h"\n' >>"$tmp/tree/platform/base/types.h"
expect fail "platform/base includes platform/kernel" "two folders of one layer including each other"

[ $failures -eq 0 ] && echo "All cases behave." || exit 1
