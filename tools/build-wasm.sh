#!/usr/bin/env bash
# Builds the mesh engine as a standalone WebAssembly module with Debian's
# emscripten: OUTDIR/meshops.wasm, with no imports and the five exports the
# mesh worker uses. The parallel passes run as plain loops in this build.
set -euo pipefail
OUT="${1:?usage: tools/build-wasm.sh OUTDIR}"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$OUT"
command -v em++ >/dev/null || { echo "build-wasm: em++ not found (apt-get install emscripten)" >&2; exit 1; }

SOURCES=()
while IFS= read -r src; do SOURCES+=("$ROOT/meshops/$src"); done < <(
  sed -n '/set(MESHOPS_SOURCES/,/)/p' "$ROOT/meshops/CMakeLists.txt" | grep -o 'src/[a-z_0-9]*\.cpp')

# Nothing to do when the module is newer than every source, header and build script.
if [ -f "$OUT/meshops.wasm" ] && [ -z "$(find "$ROOT/meshops" "$0" -newer "$OUT/meshops.wasm" -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.mjs' -o -name 'CMakeLists.txt' -o -name '*.sh' \) -print -quit)" ]; then
  echo "build-wasm: $OUT/meshops.wasm is up to date"
  exit 0
fi

TMP="$OUT/meshops.tmp.wasm"
OBJ="$OUT/obj"
mkdir -p "$OBJ"
CXXFLAGS=(-std=c++20 -O2 -DNDEBUG -DMESHOPS_SERIAL=1 -ffp-contract=off -fno-fast-math -fno-exceptions -fno-rtti
  -I"$ROOT/meshops/include")
ALL=("${SOURCES[@]}" "$ROOT/meshops/wasm/exports.cpp" "$ROOT/meshops/wasm/runtime_stubs.cpp")
JOBS="${JOBS:-$(nproc)}"
printf '%s\n' "${ALL[@]}" | xargs -P "$JOBS" -I{} sh -c 'em++ "$@" -c "{}" -o "'"$OBJ"'/$(basename "{}" .cpp).o"' _ "${CXXFLAGS[@]}"
OBJS=()
for src in "${ALL[@]}"; do OBJS+=("$OBJ/$(basename "$src" .cpp).o"); done
em++ -O2 "${OBJS[@]}" -o "$TMP" --no-entry \
  -sSTANDALONE_WASM=1 -sFILESYSTEM=0 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB \
  -sINITIAL_MEMORY=16MB -sABORTING_MALLOC=0 -sERROR_ON_UNDEFINED_SYMBOLS=1

# Emscripten writes a memory maximum when growth is allowed; the module's
# memory has none, so the limit is taken out of the memory section.
node "$ROOT/meshops/wasm/drop-memory-max.mjs" "$TMP" "$OUT/meshops.wasm"
rm -f "$TMP"
echo "build-wasm: $OUT/meshops.wasm ($(stat -c %s "$OUT/meshops.wasm") bytes)"
