// libFuzzer target: arbitrary bytes through the service entry. Every input
// must answer (bytes or an error text) without a crash, a leak or a hang.
#include <cstddef>
#include <cstdint>

#include "meshops/service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  meshops::ServiceResult r = meshops::handle_bytes(data, size);
  if (r.ok == r.error.empty()) return 0;
  __builtin_trap();  // an answer must be exactly one of bytes or an error text
}
