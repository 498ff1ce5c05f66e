#!/usr/bin/env bash
# Builds the configuration library's request fuzzer with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs it for a bounded time.
#   config/fuzz/run.sh [seconds]     (default 30; FUZZ_BUILD sets the build folder)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
OUT="${FUZZ_BUILD:-$ROOT/build/fuzz-config}"
SECS="${1:-30}"
CXX="${FUZZ_CXX:-clang++-14}"
command -v "$CXX" >/dev/null || { echo "config fuzz: $CXX not found" >&2; exit 1; }
mkdir -p "$OUT/corpus" "$OUT/artifacts"
SRC="$ROOT/config"
"$CXX" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -DKOLMO_VERSION='"5.0.0"' -I"$SRC/include" -I"$SRC/src" \
  "$SRC/fuzz/fuzz_requests.cpp" "$SRC/src/assets.cpp" "$SRC/src/capabilities.cpp" \
  "$SRC/src/url_scope.cpp" "$SRC/src/app_context.cpp" "$SRC/src/pack.cpp" \
  $(pkg-config --libs libbrotlidec libbrotlienc) -o "$OUT/fuzz_requests"
"$OUT/fuzz_requests" "$OUT/corpus" -max_total_time="$SECS" -max_len=512 -timeout=5 \
  -artifact_prefix="$OUT/artifacts/" -print_final_stats=1 2>"$OUT/fuzz.log" || {
  status=$?
  tail -n 40 "$OUT/fuzz.log" >&2
  echo "config fuzz: problem found (exit $status); input in $OUT/artifacts/" >&2
  exit "$status"
}
grep -E "^stat::number_of_executed_units" "$OUT/fuzz.log" || true
echo "config fuzz: no crash, hang or leak"
