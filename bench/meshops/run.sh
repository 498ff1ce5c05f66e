#!/usr/bin/env bash
# Mesh engine benchmarks: the native library (Google Benchmark, with the
# reference library's checks side by side) and the WebAssembly module (Node).
# Usage: bench/meshops/run.sh BUILDDIR [FILTER]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-bench}"
filter="${2:-}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
bin="$build/bench/meshops/meshops_bench"
if [ -x "$bin" ]; then
  "$bin" ${filter:+--benchmark_filter="$filter"}
else
  echo "meshops bench: $bin not built (configure with -DKOLMO_BUILD_BENCH=ON)" >&2
fi
wasm="$root/build/wasm/meshops.wasm"
[ -f "$wasm" ] || "$root/tools/build-wasm.sh" "$root/build/wasm"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cd "$root"
npx esbuild bench/meshops/wasm-bench.ts --bundle --platform=node --format=esm --log-level=warning \
  --outfile="$out/wasm-bench.mjs"
node "$out/wasm-bench.mjs" "$wasm" "$filter"
# Ours beside the reference library's WebAssembly build, one case and one
# library per process so that each peak resident size is its own.
npx esbuild bench/meshops/wasm-compare.ts --bundle --platform=node --format=esm --log-level=warning \
  --external:manifold-3d --outfile="$root/node_modules/.cache/meshops-bench/wasm-compare.mjs"
for c in subtract/spheres/20k union/spheres/20k union/ring10/20k subtract/spheres/100k union/spheres/100k \
  subtract/terrain_box/100k union/grid_slab/20 union/grid_slab/40; do
  if [ -n "$filter" ] && [[ "$c" != *"$filter"* ]]; then continue; fi
  for who in ref ours; do node "$root/node_modules/.cache/meshops-bench/wasm-compare.mjs" "$wasm" "$c" "$who" 3; done
done
