#!/usr/bin/env bash
# Identity check of two builds of the mesh engine: every request fixture and
# the benchmarks' large requests answered by each build natively on pools of
# 1, 2 and 8 threads and by each build's WebAssembly module; every answer must
# be byte for byte the one the first build gives on one thread.
# Usage: bench/meshops/identity.sh OLD_BENCH_BUILD OLD_WASM NEW_BENCH_BUILD NEW_WASM [FILTER]
#   *_BENCH_BUILD: a tree configured with -DKOLMO_BUILD_BENCH=ON (meshops_answers built in it)
#   *_WASM: the meshops.wasm of the same sources
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
[ $# -ge 4 ] || { sed -n '2,8p' "$0" >&2; exit 2; }
old="$1/bench/meshops/meshops_answers" old_wasm="$2"
new="$3/bench/meshops/meshops_answers" new_wasm="$4"
filter="${5:-}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
"$new" --write-requests "$out"
frames=()
for f in "$root"/meshops/fixtures/*.bin "$out"/*.bin; do
  if [ -n "$filter" ] && [[ "$(basename "$f")" != *$filter* ]]; then continue; fi
  frames+=("$f")
done
echo "identity: ${#frames[@]} requests, load $(cut -d' ' -f1-3 /proc/loadavg)"
cd "$root"
npx esbuild bench/meshops/wasm-answers.ts --bundle --platform=node --format=esm --log-level=warning \
  --outfile="$out/wasm-answers.mjs"
"$old" --threads 1 "${frames[@]}" >"$out/reference.txt"
status=0
check() {
  if cmp -s "$out/reference.txt" "$out/$1.txt"; then
    echo "identity: $1 same answers"
  else
    echo "identity: $1 DIFFERS"
    diff "$out/reference.txt" "$out/$1.txt" | head -20
    status=1
  fi
}
for who in old new; do
  bin="$old"
  [ "$who" = new ] && bin="$new"
  for n in 1 2 8; do
    [ "$who/$n" = old/1 ] && continue
    "$bin" --threads "$n" "${frames[@]}" >"$out/$who-native-$n.txt"
    check "$who-native-$n"
  done
  wasm="$old_wasm"
  [ "$who" = new ] && wasm="$new_wasm"
  node "$out/wasm-answers.mjs" "$wasm" "${frames[@]}" >"$out/$who-wasm.txt"
  check "$who-wasm"
done
exit $status
