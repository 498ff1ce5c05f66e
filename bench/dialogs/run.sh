#!/usr/bin/env bash
# Keyboard command benchmarks (Node). Usage: bench/dialogs/run.sh [builddir]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cd "$root"
npx esbuild bench/dialogs/keyboard.ts --bundle --platform=node --format=esm \
  --outfile="$out/keyboard.mjs" --log-level=warning
node "$out/keyboard.mjs"
