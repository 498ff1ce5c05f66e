#!/bin/sh
# Runs the track-model benchmarks (*-bench.ts in this folder) under Node.
# Each script is bundled with esbuild first; --expose-gc lets them measure heap use.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$root"
for script in "$here"/*-bench.ts; do
  [ -e "$script" ] || continue
  name=$(basename "$script" .ts)
  npx esbuild "$script" --bundle --platform=node --format=esm --log-level=warning --outfile="$out/$name.mjs"
  node --expose-gc "$out/$name.mjs" "$@"
done
# Enter in the inserting mode, key to drawn frame, 10,000 pieces against an empty plan (headless Chromium)
node "$here/insert.bench.mjs" 30 10000
