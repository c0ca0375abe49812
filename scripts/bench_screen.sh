#!/usr/bin/env bash
# The screen-sharing benchmarks on a private 1920x1080 X server, with the programs of an already
# built benchmark folder (scripts/bench.sh builds build-bench/ and calls this). Arguments after
# the folder go to the Google Benchmark program. STREAM_SECONDS sets the length of each stream
# run (10).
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

echo "== capture of a static 1920x1080 screen"
paint
DISPLAY="$display" "$bin"/zolmar-bench-screen-capture "$@"
frames=600
report=$(ffmpeg -hide_banner -nostats -benchmark -f x11grab -draw_mouse 1 -video_size 1920x1080 \
  -framerate 1000 -i "$display" -frames:v "$frames" -c:v rawvideo -f null - 2>&1 | grep '^bench: utime')
read -r utime stime rtime < <(sed -E 's/.*utime=([0-9.]+)s stime=([0-9.]+)s rtime=([0-9.]+)s.*/\1 \2 \3/' <<<"$report")
awk -v u="$utime" -v s="$stime" -v r="$rtime" -v n="$frames" 'BEGIN {
  printf "ffmpeg x11grab rawvideo: %.2f ms per frame, CPU %.2f ms per frame (%d frames)\n", 1000*r/n, 1000*(u+s)/n, n }'

echo "== stream of a static screen at 30 fps"
"$bin"/zolmar-bench-screen-stream "$display" bench/ws_frames.mjs "$seconds" 30

echo "== stream at 60 fps of a screen changing every 5 ms, beside a bare pusher"
paint 5
"$bin"/zolmar-bench-screen-stream "$display" bench/ws_frames.mjs "$seconds" 60 compare
