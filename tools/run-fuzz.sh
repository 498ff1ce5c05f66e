#!/usr/bin/env bash
# Builds the mesh engine's libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time from the request
# fixtures. Exits non-zero on a crash, a hang or a leak.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="${FUZZ_BUILD:-$ROOT/build/fuzz}"
SECONDS_TOTAL="${FUZZ_SECONDS:-60}"
CXX="${FUZZ_CXX:-clang++-14}"
command -v "$CXX" >/dev/null || { echo "run-fuzz: $CXX not found (apt-get install clang-14 libclang-rt-14-dev)" >&2; exit 1; }
mkdir -p "$OUT/obj" "$OUT/corpus" "$OUT/artifacts"

# The engine's sources: the library list in CMakeLists.txt and the shared-plane
# sources that coplanar.cmake adds to the same library.
SOURCES=()
while IFS= read -r src; do SOURCES+=("$ROOT/meshops/$src"); done < <(
  { sed -n '/set(MESHOPS_SOURCES/,/)/p' "$ROOT/meshops/CMakeLists.txt"
    sed -n '/target_sources(kolmo_meshops/,/)/p' "$ROOT/meshops/coplanar.cmake"; } |
    grep -o 'src/[a-z_0-9/]*\.cpp')
FLAGS=(-std=c++20 -O1 -g -DMESHOPS_SERIAL=1 -ffp-contract=off -fno-exceptions -fno-rtti
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -I"$ROOT/meshops/include")
OBJS=()
JOBS="${JOBS:-4}"
running=0
failed=0
for src in "${SOURCES[@]}" "$ROOT/meshops/fuzz/fuzz_service.cpp"; do
  # Named by the path below meshops/, so equal file names in different folders do not collide.
  rel="${src#"$ROOT/meshops/"}"
  obj="$OUT/obj/$(echo "${rel%.cpp}" | tr '/' '_').o"
  OBJS+=("$obj")
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find "$ROOT/meshops/include" "$ROOT/meshops/src" -name '*.h' -newer "$obj" -print -quit)" ]; then
    "$CXX" "${FLAGS[@]}" -c "$src" -o "$obj" &
    running=$((running + 1))
    if [ "$running" -ge "$JOBS" ]; then
      wait -n || failed=1
      running=$((running - 1))
    fi
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
[ "$failed" -eq 0 ] || { echo "run-fuzz: compilation failed" >&2; exit 1; }
"$CXX" -fsanitize=fuzzer,address,undefined "${OBJS[@]}" -o "$OUT/fuzz_service"

# New inputs go to the build folder; the committed fixtures are only read.
echo "run-fuzz: fuzzing the service entry for ${SECONDS_TOTAL}s"
"$OUT/fuzz_service" "$OUT/corpus" "$ROOT/meshops/fixtures" \
  -dict="$ROOT/meshops/fuzz/service.dict" -max_total_time="$SECONDS_TOTAL" -timeout=10 \
  -rss_limit_mb=2048 -max_len=32768 -artifact_prefix="$OUT/artifacts/" -print_final_stats=1 2>"$OUT/fuzz.log" || {
  status=$?
  tail -n 60 "$OUT/fuzz.log" >&2
  echo "run-fuzz: the fuzzer found a problem (exit $status); the input is in $OUT/artifacts/" >&2
  exit "$status"
}
grep -E "^stat::number_of_executed_units|^Done" "$OUT/fuzz.log" || true
echo "run-fuzz: no crash, hang or leak"
