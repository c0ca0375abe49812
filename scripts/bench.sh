#!/usr/bin/env bash
# Builds and runs the benchmarks (Release, in build-bench/). Not part of the tests: run it on a
# quiet machine, since figures taken under load say little. Arguments go to every benchmark
# program (for example --benchmark_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOLMAR_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" --target zolmar-bench-remote-exec
build-bench/bin/zolmar-bench-remote-exec "$@"
