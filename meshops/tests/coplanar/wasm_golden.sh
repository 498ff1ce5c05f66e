#!/usr/bin/env bash
# Builds the shared-plane golden suite with emscripten, runs it under node and
# compares its digests with those of the native build (the first argument).
set -euo pipefail
NATIVE="${1:?usage: wasm_golden.sh NATIVE_GOLDEN OUTDIR}"
OUT="${2:?usage: wasm_golden.sh NATIVE_GOLDEN OUTDIR}"
ROOT="$(cd "$(dirname "$0")/../../.." && pwd)"
command -v em++ >/dev/null || { echo "wasm_golden: em++ not found" >&2; exit 1; }
mkdir -p "$OUT/obj"
SOURCES=()
while IFS= read -r src; do SOURCES+=("$ROOT/meshops/$src"); done < <(
  { sed -n '/set(MESHOPS_SOURCES/,/)/p' "$ROOT/meshops/CMakeLists.txt"; cat "$ROOT/meshops/coplanar.cmake"; } |
    grep -o 'src/[a-z_0-9/]*\.cpp' | sort -u)
SOURCES+=("$ROOT/meshops/tests/coplanar/golden_main.cpp" "$ROOT/meshops/tests/test_support.cpp")
. "$ROOT/meshops/wasm/flags.sh"
FLAGS=("${WASM_CXXFLAGS[@]}" -I"$ROOT/meshops/include" -I"$ROOT/meshops/tests" -I"$ROOT/meshops/src")
OBJS=()
JOBS="${JOBS:-2}"
running=0
for src in "${SOURCES[@]}"; do
  obj="$OUT/obj/$(echo "${src#"$ROOT"/}" | tr '/' '_' | sed 's/\.cpp$/.o/')"
  OBJS+=("$obj")
  if [ ! -f "$obj" ] || [ -n "$(find "$ROOT/meshops/include" "$ROOT/meshops/src" "$ROOT/meshops/tests" "$ROOT/meshops/wasm" "$0" -newer "$obj" \
      -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.sh' \) -print -quit)" ]; then
    em++ "${FLAGS[@]}" -c "$src" -o "$obj" &
    running=$((running + 1))
    if [ "$running" -ge "$JOBS" ]; then
      wait -n
      running=$((running - 1))
    fi
  fi
done
wait
em++ "${WASM_OPT[@]}" "${OBJS[@]}" -o "$OUT/golden.wasm" -sSTANDALONE_WASM=1 -sALLOW_MEMORY_GROWTH=1
"$NATIVE" > "$OUT/native.txt"
node --no-warnings "$ROOT/meshops/tests/coplanar/run_wasi.mjs" "$OUT/golden.wasm" > "$OUT/wasm.txt"
if diff -u "$OUT/native.txt" "$OUT/wasm.txt"; then
  echo "wasm_golden: native and WebAssembly agree"
else
  echo "wasm_golden: native and WebAssembly differ" >&2
  exit 1
fi
