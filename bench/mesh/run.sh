#!/bin/sh
# Runs the mesh-model benchmarks (*-bench.ts in this folder) under Node, each
# bundled with esbuild first. The PNG benchmark makes its images with ImageMagick.
# With BASELINE=<commit>, the PNG decoder is also built from ui/ as it was at
# that commit (taken with git archive into a temporary folder) and decodes the
# same images in turn with the current one. BENCH_ONLY=<name> runs one
# benchmark (a shell pattern of the script names without .ts); the
# *-browser.ts ones run in headless Chromium.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$root"
if [ -n "${BASELINE:-}" ]; then
  mkdir -p "$out/base"
  git -C "$root" archive "$BASELINE" ui | tar -x -C "$out/base"
  echo "export { decodePngOrThrow } from './ui/mesh/png';" >"$out/base/baseline-png.ts"
  npx esbuild "$out/base/baseline-png.ts" --bundle --platform=node --format=esm --log-level=warning --outfile="$out/baseline-png.mjs"
  export BENCH_BASELINE="$out/baseline-png.mjs"
  echo "baseline: ui/ at $(git -C "$root" rev-parse --short "$BASELINE")"
fi
for w in texture-bench-worker texture-pool-worker; do
  npx esbuild "$here/$w.ts" --bundle --platform=node --format=esm --log-level=warning --outfile="$out/$w.mjs"
done
for script in "$here"/*-bench.ts; do
  [ -e "$script" ] || continue
  case "$(basename "$script" .ts)" in ${BENCH_ONLY:-*}) ;; *) continue ;; esac
  name=$(basename "$script" .ts)
  npx esbuild "$script" --bundle --platform=node --format=esm --log-level=warning --outfile="$out/$name.mjs"
  BENCH_OUT="$out" node "$out/$name.mjs"
done
# The Chromium benchmarks (*-browser.ts) drive the browser through the test harness; their
# bundles live two folders below the repository, whose node_modules they import from.
for script in "$here"/*-browser.ts; do
  [ -e "$script" ] || continue
  case "$(basename "$script" .ts)" in ${BENCH_ONLY:-*}) ;; *) continue ;; esac
  name=$(basename "$script" .ts)
  mkdir -p "$root/build/bench-mesh"
  npx esbuild "$script" --bundle --platform=node --format=esm --packages=external --log-level=warning --outfile="$root/build/bench-mesh/$name.mjs"
  node "$root/build/bench-mesh/$name.mjs"
done
