#!/usr/bin/env bash
# Checks that includes between the folders directly under src/ run one way, from the top down:
# every folder has a layer, and a file may include another folder's header only when that folder
# lies on a lower layer (folders on one layer do not include each other). So the lower layers
# (base, platform, config, shell) include no subsystem, nothing includes the composition root
# (app), and no folders include each other in a cycle. Prints every include that breaks the rule
# and exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/../src"

# Bottom to top; folders on one line share a layer.
layers=(
  "base"
  "platform"
  "config"
  "shell"
  "desktop"
  "popup presence update remote"
  "remote_screen"
  "app"
)

# Every file but the build's own: a header of another kind must not slip past.
grep -rHnE --exclude=CMakeLists.txt '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' . |
  awk -v layers="$(printf '%s\n' "${layers[@]}")" -v folders="$(find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n')" '
    BEGIN {
      n = split(layers, rows, "\n")
      for (i = 1; i <= n; i++) { m = split(rows[i], names, " "); for (j = 1; j <= m; j++) layer[names[j]] = i }
      m = split(folders, list, "\n")
      for (j = 1; j <= m; j++) if (list[j] != "" && !(list[j] in layer)) {
        printf "src/%s/ has no layer: add it to the list in scripts/check_layers.sh\n", list[j]; bad = 1
      }
    }
    {
      file = $0; sub(/:.*/, "", file); sub(/^\.\//, "", file)
      target = $0; sub(/^[^"<]*[<"]/, "", target); sub(/[">].*/, "", target)
      # A path that starts from the including file is resolved against its folder.
      if (target ~ /^\.\.?\//) {
        dir = file; sub(/\/[^\/]*$/, "", dir)
        path = dir "/" target; k = split(path, part, "/"); top = 0
        for (i = 1; i <= k; i++) {
          if (part[i] == "." || part[i] == "") continue
          if (part[i] == "..") { if (top > 0) top--; continue }
          stack[++top] = part[i]
        }
        to = top > 0 ? stack[1] : ""
      } else {
        to = target; sub(/\/.*/, "", to)
        if (to == target) next  # a header beside the file, or a system header
      }
      from = file; sub(/\/.*/, "", from)
      if (!(to in layer) || !(from in layer) || to == from) next
      if (layer[to] >= layer[from]) {
        printf "src/%s includes %s: %s/ may include only folders below its layer\n", file, target, from
        bad = 1
      }
    }
    END { exit bad }'

echo "includes run one way: ${layers[*]}"
