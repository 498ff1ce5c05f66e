// The standalone runtime would import these two functions from its host. The
// mesh worker instantiates the module with an empty import object, so they
// are defined here: memory growth needs no notification, and a fatal error
// (which only an allocation failure inside an operation can cause) traps.
// This file includes no headers so that the runtime's own declarations, which
// mark them as imports, do not apply.
typedef unsigned long meshops_size_t;
typedef unsigned int meshops_u32;

extern "C" void emscripten_notify_memory_growth(meshops_size_t) {}
extern "C" [[noreturn]] void __wasi_proc_exit(meshops_u32) { __builtin_trap(); }
