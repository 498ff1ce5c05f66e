// The shared planes of one two-operand boolean step: the clusters of each
// operand (by mesh identity), the shared planes of the ordered operand pair
// (cached), and the snapping of copies of both operands onto those planes.
#pragma once

#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "meshops/coplanar/clustering.h"
#include "meshops/mesh.h"

namespace meshops::coplanar_planes {

using coplanar_clustering::ClusterOptions;
using coplanar_clustering::PlaneCluster;
using coplanar_clustering::SharedPlane;

struct SharedCache {
  const Mesh* a = nullptr;
  const Mesh* b = nullptr;
  std::vector<SharedPlane> planes;
};

class CoplanarPlanes {
 public:
  // From the overlap box of the two operands.
  explicit CoplanarPlanes(const Aabb& region);

  void cluster(const Mesh& mesh);
  // Valid until the next call that replaces the cache.
  const std::vector<SharedPlane>& shared_planes(const Mesh& a, const Mesh& b);
  // Snapped copies of a and b, in that order; none when they share no plane.
  // The copies live on the heap so that their identities, which key the
  // cache, stay put.
  std::optional<std::pair<std::unique_ptr<Mesh>, std::unique_ptr<Mesh>>> snap_onto_shared_planes(const Mesh& a,
                                                                                                const Mesh& b);

  ClusterOptions options;
  Aabb region;
  std::unordered_map<const Mesh*, std::vector<PlaneCluster>> clusters;
  std::optional<SharedCache> shared;
};

// The longest edge of the listed triangles; 0 for none.
double longest_edge_of(const Mesh& mesh, const std::vector<std::uint32_t>& triangles);
// p moved onto up to three of the planes, in order, each along the part of
// its normal orthogonal to the planes already applied.
Vec3 snap_point(Vec3 p, const std::vector<Plane>& planes);

}  // namespace meshops::coplanar_planes
