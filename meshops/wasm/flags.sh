# Compile options shared by every WebAssembly build of the engine: the module the
# interface loads and the test builds that compare it with the native engine, so
# what the tests check is what ships. No fused multiply-adds and no fast-math, so
# each result is the one the native build computes; the parallel passes run as
# plain loops. (An -O3 build with 128-bit SIMD gave the same answers but no gain
# beyond run-to-run noise, so the module stays at -O2 without SIMD.)
WASM_OPT=(-O2)
WASM_CXXFLAGS=(-std=c++20 "${WASM_OPT[@]}" -DNDEBUG -DMESHOPS_SERIAL=1 -ffp-contract=off -fno-fast-math
  -fno-exceptions -fno-rtti)
