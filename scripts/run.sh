#!/usr/bin/env bash
# Builds and starts the program on the current display, or on an Xvfb of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target zolmar-desktop

program=build/bin/zolmar-desktop
if [ -z "${DISPLAY:-}" ]; then
  # No display: a virtual one of its own, so the real window still opens.
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$program" "$@"
fi
exec "$program" "$@"
