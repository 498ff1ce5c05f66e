#!/usr/bin/env bash
# Builds the mesh engine as a standalone WebAssembly module with Debian's
# emscripten: OUTDIR/meshops.wasm, with no imports and the five exports the
# mesh worker uses. The parallel passes run as plain loops in this build.
set -euo pipefail
OUT="${1:?usage: tools/build-wasm.sh OUTDIR}"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$OUT"
command -v em++ >/dev/null || { echo "build-wasm: em++ not found (apt-get install emscripten)" >&2; exit 1; }

# The engine's sources: the library list in CMakeLists.txt and the shared-plane
# sources that coplanar.cmake adds to the same library.
SOURCES=()
while IFS= read -r src; do SOURCES+=("$ROOT/meshops/$src"); done < <(
  { sed -n '/set(MESHOPS_SOURCES/,/)/p' "$ROOT/meshops/CMakeLists.txt"
    sed -n '/target_sources(kolmo_meshops/,/)/p' "$ROOT/meshops/coplanar.cmake"; } |
    grep -o 'src/[a-z_0-9/]*\.cpp')

# Nothing to do when the module is newer than every source, header and build script.
if [ -f "$OUT/meshops.wasm" ] && [ -z "$(find "$ROOT/meshops" "$0" -newer "$OUT/meshops.wasm" -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.mjs' -o -name 'CMakeLists.txt' -o -name '*.cmake' -o -name '*.sh' \) -print -quit)" ]; then
  echo "build-wasm: $OUT/meshops.wasm is up to date"
  exit 0
fi

TMP="$OUT/meshops.tmp.wasm"
OBJ="$OUT/obj"
mkdir -p "$OBJ"
# shellcheck source=../meshops/wasm/flags.sh
. "$ROOT/meshops/wasm/flags.sh"
CXXFLAGS=("${WASM_CXXFLAGS[@]}" -I"$ROOT/meshops/include")
ALL=("${SOURCES[@]}" "$ROOT/meshops/wasm/exports.cpp" "$ROOT/meshops/wasm/runtime_stubs.cpp")
JOBS="${JOBS:-$(nproc)}"
# Objects are named by their path below meshops/ so that equal file names in
# different folders cannot overwrite each other.
obj_of() { local rel="${1#"$ROOT/meshops/"}"; echo "$OBJ/$(echo "${rel%.cpp}" | tr '/' '_').o"; }
failed=0
running=0
for src in "${ALL[@]}"; do
  em++ "${CXXFLAGS[@]}" -c "$src" -o "$(obj_of "$src")" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
[ "$failed" -eq 0 ] || { echo "build-wasm: compilation failed" >&2; exit 1; }
OBJS=()
for src in "${ALL[@]}"; do OBJS+=("$(obj_of "$src")"); done
em++ "${WASM_OPT[@]}" "${OBJS[@]}" -o "$TMP" --no-entry \
  -sSTANDALONE_WASM=1 -sFILESYSTEM=0 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB \
  -sINITIAL_MEMORY=16MB -sABORTING_MALLOC=0 -sERROR_ON_UNDEFINED_SYMBOLS=1

# Emscripten writes a memory maximum when growth is allowed; the module's
# memory has none, so the limit is taken out of the memory section.
node "$ROOT/meshops/wasm/drop-memory-max.mjs" "$TMP" "$OUT/meshops.wasm"
rm -f "$TMP"
echo "build-wasm: $OUT/meshops.wasm ($(stat -c %s "$OUT/meshops.wasm") bytes)"
