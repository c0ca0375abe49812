#!/usr/bin/env bash
# The one test command: set-up; the direction of includes between the folders of src/; the
# sanitizer build with the unit tests, run under ASan and UBSan; one optimised build holding the
# program, the harness and the end-to-end suite's program (build/e2e/); then the end-to-end suite.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
status=0

echo "== includes between the folders of src/ run one way (and the check itself, on small trees)"
bash scripts/check_layers.sh || status=1
bash scripts/check_layers_test.sh || status=1

echo "== sanitizer build (ASan + UBSan) and the unit tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan || status=1

echo "== optimised build: the program, the harness, and the end-to-end suite's program (service origin"
echo "   https://127.0.0.1, the suite's certificate and update key trusted) in build/e2e"
# The suite signs its update packages with a key of its own, made once per build folder.
keydir=build/e2e/updater-key
if [ ! -f "$keydir/key.sec" ]; then
  mkdir -p "$keydir"
  minisign -G -W -f -p "$keydir/key.pub" -s "$keydir/key.sec" >/dev/null
fi
cmake --preset default -DZOLMAR_E2E_PROGRAM=ON -DZOLMAR_E2E_UPDATER_PUBLIC_KEY="$(base64 -w0 "$keydir/key.pub")" >/dev/null
cmake --build --preset default -j "$jobs" --target zolmar-desktop zolmar-desktop-e2e zolmar-shell-probe zolmar-sim \
  zolmar-x-probe
# Tests that a sanitizer runtime keeps from running (they say so when skipped there), on the
# optimised build.
cmake --build --preset default -j "$jobs" --target zolmar_presence_tests
ctest --preset default -R 'OutOfDescriptors' --no-tests=error || status=1

echo "== Windows desktop-duplication grabber: compile check (mingw-w64)"
x86_64-w64-mingw32-g++-posix -std=c++23 -Wall -Wextra -Wpedantic -Werror -Isrc \
  -c src/platform/win32/dxgi_duplication.cpp -o build/dxgi_duplication.obj || status=1

echo "== end-to-end suite (in a network namespace of its own: the servers under test listen on every interface)"
# The real program's presence bridge listens on its fixed port, which the presence files need for
# their own harness: those files run afterwards, in a namespace of their own.
e2e=(env ZOLMAR_BUILD_DIR="$PWD/build" ZOLMAR_E2E_BUILD_DIR="$PWD/build/e2e" node --test)
mapfile -t presence_files < <(ls tests/e2e/presence*.test.mjs)
mapfile -t other_files < <(ls tests/e2e/*.test.mjs | grep -v '^tests/e2e/presence')
tests/in_netns.sh "${e2e[@]}" "${other_files[@]}" || status=1
tests/in_netns.sh "${e2e[@]}" "${presence_files[@]}" || status=1

exit $status
