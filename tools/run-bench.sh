#!/usr/bin/env bash
# Runs every benchmark folder's run.sh (bench/*/run.sh) with the benchmark
# build folder. Usage: tools/run-bench.sh BUILDDIR
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build-bench}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
status=0
for script in "$root"/bench/*/run.sh; do
  [ -e "$script" ] || continue
  echo "== $(basename "$(dirname "$script")")"
  if ! bash "$script" "$build"; then
    echo "run-bench: $script failed" >&2
    status=1
  fi
done
exit $status
