#!/usr/bin/env bash
# The screen-sharing benchmarks on a private 1920x1080 X server, with the programs of an already
# built benchmark folder (scripts/bench.sh builds build-bench/ and calls this). Arguments after
# the folder go to the Google Benchmark program. STREAM_SECONDS sets the length of each stream
# run (10), STREAM_ROUNDS the rounds of each (4). Every benchmark runs, even after one missed a
# target; the script fails at the end when any did.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$1/bin"
shift

# The reference capture of the screen benchmarks; wanted by nothing else.
if ! command -v ffmpeg >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends ffmpeg >/dev/null
fi

seconds="${STREAM_SECONDS:-10}"
rounds="${STREAM_ROUNDS:-4}"
missed=0
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
painter=""
cleanup() {
  [ -n "$painter" ] && kill "$painter" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
number=$(head -n1 "$work/display")
display=":$number"
paint() {
  [ -n "$painter" ] && { kill "$painter"; wait "$painter" 2>/dev/null || true; }
  "$bin"/zolmar-bench-screen-painter "$display" "$@" &
  painter=$!
  sleep 0.5
}

echo "== capture of a static 1920x1080 screen, beside ffmpeg x11grab"
paint
DISPLAY="$display" "$bin"/zolmar-bench-screen-capture "$@" || missed=1

echo "== stream of a static screen at 30 fps"
"$bin"/zolmar-bench-screen-stream "$display" bench/ws_frames.mjs "$seconds" 30 "$rounds" || missed=1

echo "== stream at 60 fps of a screen changing every 5 ms, in turns with a bare pusher"
paint 5
"$bin"/zolmar-bench-screen-stream "$display" bench/ws_frames.mjs "$seconds" 60 "$rounds" compare || missed=1
exit "$missed"
