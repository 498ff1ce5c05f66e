// The engine as a WebAssembly module for the mesh worker: no imports, five
// exports, and a 12-byte result record handed back through linear memory.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "meshops/service.h"

#define MESHOPS_EXPORT(name) extern "C" __attribute__((export_name(name), used))

// The worker never calls _initialize, so the runtime's static initialisers run
// on first use instead (they only store constants, so running them again when
// a host does call _initialize is harmless).
extern "C" void __wasm_call_ctors(void);

namespace {
bool g_initialised = false;
void ensure_initialised() {
  if (g_initialised) return;
  g_initialised = true;
  __wasm_call_ctors();
}
std::uint32_t addr(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }
void* ptr(std::uint32_t a) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(a)); }
}  // namespace

MESHOPS_EXPORT("meshops_version") std::int32_t meshops_version() { return 1; }

MESHOPS_EXPORT("meshops_alloc") std::uint32_t meshops_alloc(std::int32_t length) {
  ensure_initialised();
  if (length <= 0) return 0;
  // malloc's blocks are aligned to at least 8 bytes; out of memory gives 0.
  return addr(std::malloc(static_cast<std::size_t>(length)));
}

MESHOPS_EXPORT("meshops_run") std::uint32_t meshops_run(std::uint32_t address, std::int32_t length) {
  ensure_initialised();
  std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
  std::uint8_t* copy = nullptr;
  if (n > 0) {
    copy = static_cast<std::uint8_t*>(std::malloc(n));
    if (copy) std::memcpy(copy, ptr(address), n);
    std::free(ptr(address));
    if (!copy) return 0;
  }
  meshops::ServiceResult r = meshops::handle_bytes(copy, n);
  std::free(copy);
  const std::uint8_t* src = r.ok ? r.bytes.data() : reinterpret_cast<const std::uint8_t*>(r.error.data());
  std::size_t size = r.ok ? r.bytes.size() : r.error.size();
  void* block = nullptr;
  if (size > 0) {
    block = std::malloc(size);
    if (!block) return 0;
    std::memcpy(block, src, size);
  }
  auto* record = static_cast<std::uint32_t*>(std::malloc(12));
  if (!record) {
    std::free(block);
    return 0;
  }
  record[0] = addr(block);
  record[1] = static_cast<std::uint32_t>(size);
  record[2] = r.ok ? 1u : 0u;
  return addr(record);
}

MESHOPS_EXPORT("meshops_free_result") void meshops_free_result(std::uint32_t record) {
  if (record == 0) return;
  auto* words = static_cast<std::uint32_t*>(ptr(record));
  if (words[0] != 0 && words[1] > 0) std::free(ptr(words[0]));
  std::free(words);
}
