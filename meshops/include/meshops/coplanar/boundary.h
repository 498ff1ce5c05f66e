// Planar regions of one operand and facing on a shared plane: components of
// compatible triangles with their finished boundary loops, and the report of
// what ended in no region.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "meshops/coplanar/projection.h"
#include "meshops/coplanar/structure2d.h"

namespace meshops::coplanar_boundary {

using mesh_structure2d::BoundaryLoop2d;
using mesh_structure2d::CornerAttrs;

struct BoundaryVertex {
  Vec2 position;
  std::int64_t vertex_id = -1;
};

struct BoundaryLoop {
  std::vector<BoundaryVertex> vertices;
};

struct PlanarRegion {
  std::vector<std::uint32_t> triangle_ids;
  std::vector<BoundaryLoop> loops;
};

struct RegionOptions {
  std::optional<std::vector<std::uint32_t>> material_keys;
  std::optional<std::vector<std::array<CornerAttrs, 3>>> corner_attributes;
  double weld_tolerance = 0.0;
  double sliver_area_fraction = 0.001;
  double sliver_area_floor = 0.001;
  std::uint8_t compatibility_level = 1;
  bool split_t_junctions = false;
};

struct RegionReport {
  std::vector<std::uint32_t> dropped;
  std::vector<std::uint32_t> untraceable;
};

std::vector<PlanarRegion> extract_regions(const std::vector<coplanar_projection::ProjectedTriangle>& triangles,
                                          const RegionOptions& options, RegionReport* report);
std::optional<std::vector<BoundaryLoop>> finish_loops(const std::vector<BoundaryLoop2d>& loops,
                                                      const RegionOptions& options);
std::vector<BoundaryLoop> remove_sliver_loops(const std::vector<BoundaryLoop>& loops, double fraction, double floor);
BoundaryLoop merge_collinear_vertices(const BoundaryLoop& loop, double tolerance);

// Whether p lies within tolerance of the line through a and b (never when
// a and b coincide).
bool near_line(const Vec2& p, const Vec2& a, const Vec2& b, double tolerance);
std::vector<bool> collinear_flags(const std::vector<BoundaryVertex>& vertices, double tolerance);
std::vector<BoundaryVertex> gather_kept_vertices(const std::vector<BoundaryVertex>& vertices,
                                                 const std::vector<std::size_t>& kept);

}  // namespace meshops::coplanar_boundary
