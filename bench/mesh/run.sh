#!/bin/sh
# Runs the mesh-model benchmarks (*-bench.ts in this folder) under Node, each
# bundled with esbuild first. The PNG benchmark makes its images with ImageMagick.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$root"
npx esbuild "$here/texture-bench-worker.ts" --bundle --platform=node --format=esm --log-level=warning --outfile="$out/texture-bench-worker.mjs"
for script in "$here"/*-bench.ts; do
  [ -e "$script" ] || continue
  name=$(basename "$script" .ts)
  npx esbuild "$script" --bundle --platform=node --format=esm --log-level=warning --outfile="$out/$name.mjs"
  BENCH_OUT="$out" node "$out/$name.mjs"
done
