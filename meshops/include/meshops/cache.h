// Parts of the inside-test structure of one operand: the fixed ray
// directions of the inside test and the canonical cut planes of the
// operand's triangles.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "meshops/bvh.h"
#include "meshops/clip.h"
#include "meshops/mesh.h"
#include "meshops/parallel.h"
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
// The same over corners packed 9 to a triangle (a, b, c); the planes of the
// single triangles are found by a pass that runs as `policy` says.
std::vector<std::optional<Plane>> build_cut_planes_packed(std::span<const double> corners, const Aabb& vertex_bounds,
                                                          par::Policy policy);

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

// How one ray of the inside test is read: an odd number of crossings, or a
// winding sum other than zero.
enum class InsideRule : std::uint8_t { Parity = 0, Winding = 1 };

// What one ray met: clean crossings and their winding sum (+1 per crossing
// that leaves through the outward side).
struct Crossings {
  std::uint32_t crossings = 0;
  std::int32_t winding = 0;
};

// The inside-test structure of one operand. Borrows the mesh, which must
// outlive it and have every triangle corner below its position count.
// Read-only once built (the cut planes are built once, on first use), so any
// number of threads may query one cache at once.
class TriangleCache {
 public:
  static TriangleCache with_rule(const Mesh& mesh, InsideRule rule);

  // Whether p lies inside the solid: up to nine rays vote; a ray that grazes
  // a triangle or passes near an edge or corner casts no vote.
  bool is_inside(const Vec3& p) const;
  clip::Triangle triangle(std::uint32_t i) const;
  std::size_t triangle_count() const { return mesh->triangles.size(); }
  // The plane that triangle t cuts with, shared bit for bit by triangles on
  // nearly the same plane; none for a triangle without a plane.
  std::optional<Plane> canonical_plane(std::size_t t) const;
  // Builds the cut planes now, with their per-triangle pass on the pool when
  // large enough. Only from outside any pass that asks for planes itself: a
  // pool thread waiting in the build could otherwise take up a task that
  // waits for the same table.
  void prepare_cut_planes() const;
  std::vector<std::optional<Plane>> build_cut_planes(par::Policy policy = par::Policy::plain_loop) const;
  // The crossings of one ray with the listed triangles; none when one of
  // them is met too close to an edge or at a grazing angle.
  std::optional<Crossings> node_crossings(const Vec3& origin, const Vec3& direction,
                                          std::span<const std::uint32_t> items) const;
  // The crossings of one ray with the whole mesh, or none when unreliable.
  std::optional<Crossings> ray_parity(const Vec3& origin, const Vec3& direction) const;

  bvh::Bvh bvh;
  std::vector<double> corners;       // 9 per triangle: a, b, c
  std::vector<double> face_normals;  // 4 per triangle: (b - a) x (c - a), 1 / its length (0 without one)
  const Mesh* mesh = nullptr;
  Aabb vertex_bounds;
  Aabb triangle_bounds;
  double margin = 0.0;
  CanonicalPlanes cut_planes;
  InsideRule rule = InsideRule::Parity;
};

}  // namespace meshops::cache
