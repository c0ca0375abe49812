#!/usr/bin/env bash
# Builds and runs the benchmarks (Release, in build-bench/). Not part of the tests: run it on a
# quiet machine, since figures taken under load say little. Arguments go to every Google
# Benchmark program (for example --benchmark_filter=...). BENCH_JOBS sets the build's parallel
# jobs (all cores by default); STREAM_SECONDS the length of each screen-stream run (10). Every
# benchmark prints a verdict per target and runs even after another missed one; the script
# fails at the end when any target was missed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOLMAR_BENCH=ON >/dev/null
cmake --build build-bench -j "${BENCH_JOBS:-$(nproc)}" --target zolmar-bench-remote-exec \
  zolmar-bench-lan-round-trip zolmar-bench-lan-move-lag zolmar-bench-stop-latency zolmar-bench-presence-tick zolmar-bench-byte-replies zolmar-bench-screen-capture \
  zolmar-bench-screen-stream zolmar-bench-screen-painter zolmar-bench-page-calls
missed=0
build-bench/bin/zolmar-bench-remote-exec "$@" || missed=1
# The LAN server listens on every interface: its benchmark runs where only loopback exists.
tests/in_netns.sh build-bench/bin/zolmar-bench-lan-round-trip "$@" || missed=1
tests/in_netns.sh build-bench/bin/zolmar-bench-lan-move-lag || missed=1
tests/in_netns.sh build-bench/bin/zolmar-bench-stop-latency || missed=1
# Most presence ticks read real X windows, as on a desktop: a session bus of their own (the
# program adds the peers a desktop has on it and counts the bus's CPU), and a virtual display with
# a window manager when there is no display.
if [ -z "${DISPLAY:-}" ]; then
  dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" sh -c '
    openbox >/dev/null 2>&1 &
    for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
    exec "$0" "$@"' build-bench/bin/zolmar-bench-presence-tick "$@" || missed=1
else
  dbus-run-session -- build-bench/bin/zolmar-bench-presence-tick "$@" || missed=1
fi
# A web page needs a display: a virtual one when there is none.
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1920x1080x24" build-bench/bin/zolmar-bench-byte-replies || missed=1
  xvfb-run -a -s "-screen 0 1920x1080x24" build-bench/bin/zolmar-bench-page-calls || missed=1
else
  build-bench/bin/zolmar-bench-byte-replies || missed=1
  build-bench/bin/zolmar-bench-page-calls || missed=1
fi
# Screen sharing brings its own private X server.
bash scripts/bench_screen.sh build-bench "$@" || missed=1
# Support frames through the real program's bridge: the end-to-end build (service origin
# https://127.0.0.1, built beside the benchmarks), its own Xvfb, and a loopback HTTPS server on port 443 of a network namespace.
cmake -S . -B build-bench -DZOLMAR_E2E_PROGRAM=ON >/dev/null
cmake --build build-bench -j "${BENCH_JOBS:-$(nproc)}" --target zolmar-desktop-e2e
tests/in_netns.sh env ZOLMAR_E2E_BUILD_DIR="$PWD/build-bench/e2e" node bench/support_frame_bench.mjs || missed=1
exit "$missed"
