#!/bin/sh
# The exchange benchmarks under Node: export of the largest shipped example against writing it as
# ZVL, and reading a large DXF against python3-ezdxf reading the same file. Each script is
# bundled with esbuild first. BENCH_ONLY=<name> runs one script (a shell pattern of the names
# without "-bench.ts"). The export benchmark reads the track library as `make ui` builds it.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$root"
for script in "$here"/*-bench.ts; do
  [ -e "$script" ] || continue
  name=$(basename "$script" -bench.ts)
  case "$name" in ${BENCH_ONLY:-*}) ;; *) continue ;; esac
  npx esbuild "$script" --bundle --platform=node --format=esm --log-level=warning --outfile="$out/$name.mjs"
  BENCH_OUT="$out" node "$out/$name.mjs"
done
