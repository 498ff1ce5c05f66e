// Parts of the inside-test structure of one operand: the fixed ray
// directions of the inside test and the canonical cut planes of the
// operand's triangles.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "meshops/clip.h"
#include "meshops/vec3.h"

namespace meshops::cache {

// The nine unit directions along which the inside test casts its rays, in
// casting order; built by the first call in the process.
const std::array<Vec3, 9>& classify_dirs();

// A plane's cell: its unit normal's components in steps of 0.001, rounded
// to the nearest integer with halves rounded up.
using CellKey = std::array<std::int64_t, 3>;
CellKey cell_key(const Vec3& unit_normal);

// Multiply-and-shift mix of the three integers of a cell key.
struct CellHasher {
  std::size_t operator()(const CellKey& k) const { return static_cast<std::size_t>(hash(k)); }
  static std::uint64_t hash(const CellKey& k);
};

// One plane per triangle, none for a triangle too thin to have one. Planes
// that nearly coincide (unit normals with a dot product of at least
// 0.999999995, offsets within rel of the diagonal of `vertex_bounds`) share
// one value exactly: the plane of the largest such triangle, the lowest index
// among equal areas.
std::vector<std::optional<Plane>> build_cut_planes(const std::vector<clip::Triangle>& triangles,
                                                   const Aabb& vertex_bounds);

// The canonical-plane table of one cache: built once, by whichever caller
// first asks, while callers arriving meanwhile wait; read without locking
// afterwards. Movable, so that the cache owning it is.
class CanonicalPlanes {
 public:
  // The plane of triangle t; `build` makes the whole table on first use.
  template <class Build>
  std::optional<Plane> plane(std::size_t t, Build&& build) const {
    std::call_once(*once_, [&] { planes_ = build(); });
    return t < planes_.size() ? planes_[t] : std::nullopt;
  }

 private:
  std::unique_ptr<std::once_flag> once_ = std::make_unique<std::once_flag>();
  mutable std::vector<std::optional<Plane>> planes_;
};

}  // namespace meshops::cache
