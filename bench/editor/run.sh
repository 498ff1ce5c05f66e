#!/usr/bin/env bash
# The editor benchmarks: picking and memory under Node (*-bench.ts, bundled
# first; --expose-gc lets them measure the heap), then the frame benchmark in
# Chromium and in the program's web view (under a virtual display).
# Usage: bench/editor/run.sh [BUILDDIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cd "$root"
for script in "$here"/*-bench.ts; do
  name="$(basename "$script" .ts)"
  npx esbuild "$script" --bundle --platform=node --format=esm --log-level=warning --outfile="$out/$name.mjs"
  node --expose-gc "$out/$name.mjs"
done
# the plan view's aids: grid, rulers and guidelines on against off
node "$here/aids.bench.mjs" 30 10000
app="$build/shell/kolmo_app_test"
[ -x "$app" ] || app="$root/build/shell/kolmo_app_test"
if command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1600x1000x24" node "$here/frame.bench.mjs" 30 10000 "$app"
else
  node "$here/frame.bench.mjs" 30 10000 "$app"
fi
