#!/usr/bin/env bash
# Builds and starts the program on the current display, or on an Xvfb of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

program=build/bin/zolmar-desktop
if [ ! -x "$program" ]; then
  echo "run: the desktop program is not built yet (its Linux shell backend has not landed); the core and" >&2
  echo "run: the simulated harness are: try 'echo {\"op\":\"quit\"} | build/bin/zolmar-sim'" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$program" "$@"
fi
exec "$program" "$@"
