#!/usr/bin/env bash
# Checks that includes between the folders directly under src/ run one way, from the top down:
# every folder has a layer, and a file may include another folder's header only when that folder
# lies on a lower layer (folders on one layer do not include each other). So the lower layers
# (base, platform, config, shell) include no subsystem, nothing includes the composition root
# (app), and no folders include each other in a cycle. Prints every include that breaks the rule
# and exits non-zero. An argument names another source root to check in place of src/ (the
# check's own test runs it on small trees); the messages call that root src/ all the same.
set -euo pipefail
cd "${1:-$(dirname "$0")/../src}"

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

# An include directive as the compiler reads one: after a byte-order mark, blanks or /* */
# comments; "#include", "#include_next" or "#import"; quotes or angle brackets.
directive=$'^(\xEF\xBB\xBF)?([[:space:]]|/\\*([^*]|\\*+[^*/])*\\*+/)*#[[:space:]]*(include|include_next|import)[[:space:]]*[<"]'

# Every file but the build's own, so that a header of another kind cannot slip past.
{ grep -rHnE --exclude=CMakeLists.txt "$directive" . || [ $? -eq 1 ]; } |
  awk -v layers="$(printf '%s\n' "${layers[@]}")" \
      -v folders="$(find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n')" \
      -v loose="$(find . -mindepth 1 -maxdepth 1 -type f ! -name CMakeLists.txt -printf '%f\n')" '
    BEGIN {
      n = split(layers, rows, "\n")
      for (i = 1; i <= n; i++) { m = split(rows[i], names, " "); for (j = 1; j <= m; j++) layer[names[j]] = i }
      m = split(folders, list, "\n")
      for (j = 1; j <= m; j++) if (list[j] != "") {
        present[list[j]] = 1
        if (!(list[j] in layer)) { printf "src/%s/ has no layer: add it to the list in scripts/check_layers.sh\n", list[j]; bad = 1 }
      }
      for (name in layer) if (!(name in present)) { printf "the layer list names src/%s/, which is gone\n", name; bad = 1 }
      m = split(loose, list, "\n")
      for (j = 1; j <= m; j++) if (list[j] != "") {
        printf "src/%s lies in no folder, so it has no layer\n", list[j]; bad = 1
      }
    }
    # The folder of src/ a path names once "." and ".." are folded, starting in `from` (a path
    # below the repository root); empty when it leads out of src/.
    function top_folder(from, path,    k, part, i, depth, stack) {
      k = split(from "/" path, part, "/"); depth = 0
      for (i = 1; i <= k; i++) {
        if (part[i] == "." || part[i] == "") continue
        if (part[i] == "..") { if (depth > 0) depth--; else return ""; continue }
        stack[++depth] = part[i]
      }
      return (depth >= 3 && stack[1] == "src") ? stack[2] : ""
    }
    {
      file = $0; sub(/:.*/, "", file); sub(/^\.\//, "", file)
      target = $0; sub(/^[^:]*:[^:]*:/, "", target); sub(/^[^#]*#[^<"]*[<"]/, "", target); sub(/[">].*/, "", target)
      from = file; sub(/\/.*/, "", from)
      dir = file; sub(/\/[^\/]*$/, "", dir)
      # A path from the file'"'"'s own folder, else one from src/ (a header beside the file or a
      # system header names no folder of src/).
      to = top_folder("src/" dir, target)
      if (to == "" || !(to in layer) || to == from) to = top_folder("src", target)
      if (to == "" || !(to in layer) || !(from in layer) || to == from) next
      if (layer[to] >= layer[from]) {
        printf "src/%s includes %s: %s/ may include only folders below its layer\n", file, target, from
        bad = 1
      }
    }
    END { exit bad }'

echo "includes run one way: ${layers[*]}"
