#!/usr/bin/env bash
# Runs the configuration library's benchmarks from a benchmark build folder.
#   config/bench/run.sh BUILDDIR
set -euo pipefail
build="${1:-build-bench}"
exe="$build/config/kolmo_config_bench"
if [ ! -x "$exe" ]; then
  echo "config bench: $exe not built (configure with -DKOLMO_BUILD_BENCH=ON)" >&2
  exit 1
fi
"$exe" --benchmark_min_time=0.2
