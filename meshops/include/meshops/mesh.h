// The engine's mesh record: what the wire reads and writes and what the
// welded structure is built from.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "meshops/json.h"
#include "meshops/vec3.h"

namespace meshops {

using Tri = std::array<std::uint32_t, 3>;

struct Mesh {
  std::vector<Tri> triangles;
  std::vector<Vec3> positions;
  std::optional<std::vector<std::uint32_t>> materials;
  std::optional<std::vector<Vec3>> normals;
  std::optional<std::vector<Uv>> uvs;
  std::vector<json::Value> mats;

  Mesh clone() const { return *this; }
};

}  // namespace meshops
