// The welded 2D triangle structure of one operand and facing on a shared
// plane: positions welded on a rounding grid, triangle slots that are
// emptied but never reused, T-junction splitting, components of compatible
// neighbours and their traced boundary loops.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "meshops/coplanar/common.h"
#include "meshops/coplanar/projection.h"
#include "meshops/vec2.h"
#include "meshops/vec3.h"

namespace meshops::mesh_structure2d {

struct CornerAttrs {
  std::optional<Vec3> normal;
  std::optional<Vec2> uv;
};

struct Position2d {
  Vec2 point;
  std::vector<std::int64_t> vertex_ids;
  std::vector<std::size_t> incident_triangles;
  std::size_t index = 0;
};

struct Triangle2d {
  std::size_t a = 0, b = 0, c = 0;
  std::optional<std::uint32_t> material_key;
  std::optional<std::uint32_t> original_triangle_id;
  std::optional<std::array<CornerAttrs, 3>> corner_attributes;
};

struct BoundaryLoop2d {
  std::vector<std::pair<Vec2, std::int64_t>> points;
  bool closed = false;
};

// The interior-parameter filter of an edge split: (id, t) for every
// candidate whose projection parameter t along the edge from a (vector d,
// squared length l) lies strictly between 1e-9 and 0.999999999, in
// candidate order.
std::vector<std::pair<std::size_t, double>> interior_edge_params(const Vec2& a, const Vec2& d, double l,
                                                                 const std::vector<std::size_t>& candidates,
                                                                 const std::vector<Position2d>& positions);

double auto_tolerance(const std::vector<Vec2>& points);

class MeshStructure2d {
 public:
  MeshStructure2d(double weld_tolerance, std::uint8_t compatibility_level)
      : weld_tolerance(weld_tolerance), compatibility_level(compatibility_level) {}

  void init_from_projected_triangles(const std::vector<coplanar_projection::ProjectedTriangle>& projected,
                                     const std::vector<std::uint32_t>* material_keys,
                                     const std::vector<std::array<CornerAttrs, 3>>* corner_attributes);
  std::size_t get_or_add_position(const Vec2& point, std::int64_t vertex, double tolerance);
  std::size_t add_triangle(const Triangle2d& t);
  void remove_triangle(std::size_t id);
  // Up to three directed edges (a, b), (b, c), (c, a); none for an empty slot.
  std::vector<std::pair<std::size_t, std::size_t>> triangle_edges(std::size_t id) const;
  std::vector<std::size_t> edge_triangles(std::size_t p, std::size_t q) const;
  std::vector<std::uint32_t> original_triangle_ids(const std::vector<std::size_t>& ids) const;

  std::size_t resolve_t_junctions(std::size_t max_passes);
  bool split_triangle_edge(std::size_t triangle, std::size_t p, std::size_t q, const std::vector<std::size_t>& vertices,
                           double tolerance);

  bool triangles_compatible(std::size_t first, std::size_t second, std::size_t edge_start,
                            std::size_t edge_end) const;
  std::vector<std::vector<std::size_t>> compatible_components() const;

  std::vector<BoundaryLoop2d> extract_boundary_loops(const std::vector<std::size_t>* filter) const;
  std::vector<BoundaryLoop2d> chain_loops(const std::vector<std::pair<std::size_t, std::size_t>>& edges) const;

  std::vector<Position2d> positions;
  std::vector<std::optional<Triangle2d>> triangles;
  std::unordered_map<coplanar::Cell2, std::size_t, coplanar::CellHash<2>> position_grid;
  double weld_tolerance = 0.0;
  std::uint8_t compatibility_level = 0;
};

}  // namespace meshops::mesh_structure2d
