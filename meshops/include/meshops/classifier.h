// Classification of one welded mesh and its JSON report.
#pragma once

#include <cstdint>
#include <vector>

#include "meshops/json.h"
#include "meshops/structure.h"
#include "meshops/vec3.h"

namespace meshops {

// The enumerators have fixed values in one byte and run from the strictest class (0) to the
// loosest (2).
enum class WatertightClass : std::uint8_t { ManifoldWatertight = 0, Watertight = 1, NonWatertight = 2 };

const char* watertight_class_name(WatertightClass c);

struct HoleInfo {
  std::uint64_t edge_count = 0;
  double perimeter = 0.0;
  Vec3 center;
  Vec3 normal;
};

// A default-constructed record already reads as manifold, watertight and orientable with zero
// counts, so its fields mean nothing until they are filled. It holds only values and no reference
// to the structure.
struct MeshClassification {
  WatertightClass watertight_class = WatertightClass::ManifoldWatertight;
  std::uint64_t triangle_count = 0;
  std::uint64_t position_count = 0;
  std::uint64_t boundary_edge_count = 0;
  // Can be empty while boundary_edge_count is not zero: a boundary loop without an uncovered edge
  // gives no entry.
  std::vector<HoleInfo> holes;
  std::uint64_t non_manifold_edge_count = 0;
  std::uint64_t non_manifold_vertex_count = 0;
  std::uint64_t t_junction_count = 0;
  std::uint64_t degenerate_triangle_count = 0;
  std::uint64_t duplicate_triangle_count = 0;
  std::uint64_t component_count = 0;
  // Signed, unlike the other counts: -1 can't be a real count, so it stays distinct from a search
  // that found 0.
  std::int64_t self_intersection_count = -1;
  bool is_orientable = true;
  double volume = 0.0;
  double surface_area = 0.0;
  Aabb aabb;

  json::Value to_json() const;
};

MeshClassification classify_mesh(const MeshStructure& structure, bool detect_self_intersections);

// Builds and orders the hole list from the boundary loops that contain an
// uncovered edge.
std::vector<HoleInfo> hole_infos(const MeshStructure& structure, const std::vector<std::vector<std::uint32_t>>& loops,
                                 const IntSet<std::uint64_t>& hole_edges);

}  // namespace meshops
