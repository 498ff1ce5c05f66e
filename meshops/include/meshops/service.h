// The mesh engine's single entry: one request frame in, one answer out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "meshops/mesh.h"
#include "meshops/wire.h"

namespace meshops {

struct ResponseBody {
  bool is_json = false;
  std::vector<Mesh> meshes;
  std::string json;
  std::vector<std::uint8_t> into_bytes() const;
};

struct HandleResult {
  bool ok = false;
  ResponseBody body;
  std::string error;
};

// The answer of handle_bytes: ok with the answer bytes (a mesh list or the
// UTF-8 JSON text), or not ok with a one-line English error text.
struct ServiceResult {
  bool ok = false;
  std::vector<std::uint8_t> bytes;
  std::string error;
};

// The answer to a request that ran out of memory.
inline constexpr const char* kOutOfMemory = "not enough memory to answer the mesh request";

// Decodes, runs and encodes one request. Keeps no state; safe to call from
// several threads at once.
ServiceResult handle_bytes(const std::uint8_t* data, std::size_t size);

HandleResult handle(const wire::Request& request);

// Checks the invariants the operations rely on; empty when the operands are sound.
std::string validate_operands(const std::vector<Mesh>& operands);

}  // namespace meshops
