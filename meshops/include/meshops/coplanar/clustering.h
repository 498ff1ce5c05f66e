// Grouping the triangles of a mesh by the plane they lie on, finding the
// planes on which triangles of both operands of a boolean step lie, and
// completing those planes with the triangles outside the clustered region.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "meshops/mesh.h"
#include "meshops/vec3.h"

namespace meshops::coplanar_clustering {

inline constexpr std::uint32_t kNoTriangle = 0xFFFFFFFFu;

struct ClusterOptions {
  std::optional<double> angle_tolerance;     // radians; 0.001 when absent
  std::optional<double> distance_tolerance;  // derived from the longest edge when absent
  std::optional<Aabb> region;
};

// One triangle with its plane, the same for both windings of the triangle.
struct TrianglePlane {
  Plane plane;
  std::array<Vec3, 3> corners;
  double longest_edge = 0.0;
  std::uint32_t triangle = kNoTriangle;
};

struct PlaneCluster {
  std::vector<std::uint32_t> triangles;  // ascending
  std::vector<TrianglePlane> triangle_planes;
  Plane plane;  // the first member's
  Vec3 anchor;  // corner 0 of the first member
  double longest_edge = 0.0;
};

struct SharedPlane {
  Plane plane;
  std::vector<std::uint32_t> triangles_a;
  std::vector<std::uint32_t> triangles_b;
};

// None for a degenerate triangle.
std::optional<TrianglePlane> compute_canonical_plane(const Vec3& a, const Vec3& b, const Vec3& c);
double mesh_max_edge_len(const Mesh& mesh);
std::vector<PlaneCluster> cluster_triangles_by_plane(const Mesh& mesh, const ClusterOptions& options);
std::vector<SharedPlane> find_shared_planes(const std::vector<PlaneCluster>& clusters_a,
                                            const std::vector<PlaneCluster>& clusters_b,
                                            const ClusterOptions& options);
// Appends to triangles_b (side_b) or triangles_a the mesh's triangles that
// lie on one of the planes but outside the widened region.
void add_triangles_on_shared_planes(const Mesh& mesh, const Aabb& region, std::vector<SharedPlane>& planes,
                                    bool side_b, const ClusterOptions& options);

// The cells a value falls into for cell size s and margin m: its own, and
// the neighbour whose border lies within m.
void candidate_cells(double v, double s, double m, std::vector<std::int64_t>& out);

}  // namespace meshops::coplanar_clustering
