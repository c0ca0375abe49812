#!/usr/bin/env bash
# The include-direction check (check_layers.sh) run on small source trees made for it: each case
# plants a few include directives in a tree holding the folders of the real src/, then compares
# the check's verdict (its exit status) and the line it must print. Prints one line per case that
# went wrong and a last line that says whether all passed; exits non-zero when any failed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t folders < <(find "$here/../src" -mindepth 1 -maxdepth 1 -type d -printf '%f\n')

failed=0
cases=0
# check NAME pass|fail EXPECTED FILE:DIRECTIVE... : EXPECTED is the line a refusal must print, or the
# start of the one line a pass prints; a FILE ending in / is an empty folder, and -FOLDER takes
# away one of src/'s folders.
check() {
  local name="$1" verdict="$2" expected="$3"
  shift 3
  cases=$((cases + 1))
  local root="$work/$cases/src" made=() file
  for planted in "$@"; do
    file="${planted%%:*}"
    if [[ "$file" == */ ]]; then made+=("$root/$file"); elif [[ "$file" == */* ]]; then made+=("$root/${file%/*}"); fi
  done
  # Forks are few on purpose: on a loaded machine each costs tens of milliseconds.
  mkdir -p "${folders[@]/#/$root/}" "${made[@]}"
  for planted in "$@"; do
    file="${planted%%:*}"
    if [[ "$file" == -* ]]; then rmdir "$root/${file#-}"; elif [[ "$file" != */ ]]; then
      printf '%s\n' "${planted#*:}" >>"$root/$file"
    fi
  done
  local out status=0
  out=$(bash "$here/check_layers.sh" "$root" 2>&1) || status=$?
  local wrong=""
  if [ "$verdict" = pass ] && [ "$status" -ne 0 ]; then wrong="refused (exit $status)"; fi
  if [ "$verdict" = fail ] && [ "$status" -eq 0 ]; then wrong="let through"; fi
  # A passing tree prints its one line and nothing else.
  if [ -z "$wrong" ] && [ "$verdict" = pass ] && { [[ "$out" == *$'\n'* ]] || [[ "$out" != "$expected"* ]]; }; then
    wrong="did not say only: $expected..."
  fi
  if [ -z "$wrong" ] && [ "$verdict" = fail ] && [[ $'\n'"$out"$'\n' != *$'\n'"$expected"$'\n'* ]]; then
    wrong="did not say: $expected"
  fi
  if [ -n "$wrong" ]; then
    printf 'FAILED %s: the check %s; it printed:\n%s\n' "$name" "$wrong" "$out"
    failed=$((failed + 1))
  fi
}

passed="includes run one way: "
below="may include only folders below its layer"

check "downward includes" pass "$passed" \
  'app/main.cpp:#include "base/log.hpp"' \
  'remote/server.cpp:#include <desktop/commands.hpp>' \
  'remote_screen/capture.cpp:#include "../remote/remote_state.hpp"'
check "sub-folders of one subsystem include each other" pass "$passed" \
  'remote/lan/server.cpp:#include "remote/remote_state.hpp"' \
  'remote/lan/server.cpp:#include "../pairing.hpp"' \
  'remote/pairing.cpp:#include "remote/lan/server.hpp"' \
  'remote/pairing.cpp:#include "lan/server.hpp"'
check "upward include" fail "src/base/log.cpp includes app/startup.hpp: base/ $below" \
  'base/log.cpp:#include "app/startup.hpp"'
check "upward include through .." fail "src/config/store.cpp includes ../remote/remote_state.hpp: config/ $below" \
  'config/store.cpp:#include "../remote/remote_state.hpp"'
check "sibling include" fail "src/popup/popup.cpp includes presence/worker.hpp: popup/ $below" \
  'popup/popup.cpp:#include "presence/worker.hpp"'
check "sibling include from a sub-folder, in angle brackets" fail \
  "src/remote/lan/server.hpp includes update/updater.hpp: remote/ $below" \
  'remote/lan/server.hpp:#include <update/updater.hpp>'
check "include in a block comment's shadow" fail "src/shell/window.cpp includes desktop/commands.hpp: shell/ $below" \
  'shell/window.cpp:/* one */ #  include "desktop/commands.hpp"'
check "#import is an include too" fail "src/shell/bridge.cpp includes app/startup.hpp: shell/ $below" \
  'shell/bridge.cpp:#import "app/startup.hpp"'
check "a path that leaves and comes back through .." fail \
  "src/base/log.cpp includes ../base/../app/startup.hpp: base/ $below" \
  'base/log.cpp:#include "../base/../app/startup.hpp"'
check "folder without a layer" fail "src/extra/ has no layer: add it to the list in scripts/check_layers.sh" \
  'extra/tool.cpp:#include "base/log.hpp"'
check "empty folder without a layer" fail "src/empty/ has no layer: add it to the list in scripts/check_layers.sh" \
  'empty/:'
check "layer of a folder that is gone" fail "the layer list names src/update/, which is gone" \
  '-update:'
check "file outside every folder" fail "src/loose.cpp lies in no folder, so it has no layer" \
  'loose.cpp:#include "base/log.hpp"'

if [ "$failed" -eq 0 ]; then
  echo "layer check test: all $cases cases passed"
else
  echo "layer check test: $failed of $cases cases FAILED"
  exit 1
fi
