#!/usr/bin/env bash
# Compression benchmarks of the interface foundation (Node). Usage: bench/foundation/run.sh [builddir]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cd "$root"
npx esbuild bench/foundation/compression.ts --bundle --platform=node --format=esm \
  --outfile="$out/compression.mjs" --log-level=warning
node "$out/compression.mjs"
