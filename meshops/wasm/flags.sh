# Compile options shared by every WebAssembly build of the engine: the module the
# interface loads and the test builds that compare it with the native engine, so
# what the tests check is what ships. No fused multiply-adds and no fast-math, so
# each result is the one the native build computes; the parallel passes run as
# plain loops. 128-bit SIMD lets the compiler vectorise element-wise loops without
# reordering any floating-point sum; every engine the module runs in supports it.
WASM_OPT=(-O3 -msimd128)
WASM_CXXFLAGS=(-std=c++20 "${WASM_OPT[@]}" -DNDEBUG -DMESHOPS_SERIAL=1 -ffp-contract=off -fno-fast-math
  -fno-exceptions -fno-rtti)
