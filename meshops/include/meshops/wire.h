// The binary frames between the interface layer and the engine: the mesh
// list "MMSH" and the request frame "MOPR", both little-endian, version 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "meshops/json.h"
#include "meshops/mesh.h"

namespace meshops::wire {

inline constexpr std::uint32_t kMeshListMagic = 0x48534D4D;  // "MMSH"
inline constexpr std::uint32_t kRequestMagic = 0x52504F4D;   // "MOPR"
inline constexpr std::uint32_t kVersion = 1;

enum class WireErrorKind : std::uint8_t { NotAFrame, UnsupportedVersion, Truncated, InvalidJson };

struct WireError {
  WireErrorKind kind = WireErrorKind::Truncated;
  std::uint32_t version = 0;  // UnsupportedVersion
  std::string json_error;     // InvalidJson
  std::string text() const;
};

struct Request {
  json::Value header;
  std::vector<Mesh> operands;
};

struct DecodedMeshes {
  std::vector<Mesh> meshes;
  std::optional<WireError> error;
};

struct DecodedRequest {
  Request request;
  std::optional<WireError> error;
};

// A cursor over a byte slice. A read that does not fit fails and leaves the
// position where it was.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t length, std::size_t position = 0)
      : data_(data), length_(length), pos_(position) {}
  std::size_t position() const { return pos_; }
  void seek(std::size_t p) { pos_ = p; }
  bool u32s(std::uint64_t n, std::vector<std::uint32_t>& out);
  bool f32s(std::uint64_t n, std::vector<float>& out);
  bool f64s(std::uint64_t n, std::vector<double>& out);

 private:
  bool fits(std::uint64_t n, std::uint64_t width) const;
  const std::uint8_t* data_;
  std::size_t length_;
  std::size_t pos_;
};

DecodedMeshes decode_meshes(const std::uint8_t* data, std::size_t length);
DecodedRequest decode_request(const std::uint8_t* data, std::size_t length);
std::vector<std::uint8_t> encode_meshes(const std::vector<Mesh>& meshes);

// Helpers shared with tests and tools that build frames.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v);
std::vector<std::uint8_t> encode_request(const std::string& header, const std::vector<Mesh>& operands);

}  // namespace meshops::wire
