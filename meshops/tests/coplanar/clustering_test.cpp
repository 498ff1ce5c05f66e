/*
 * Checks the grouping of mesh triangles by plane and the matching of those groups between two
 * meshes. The tests follow the path of the data: one triangle's canonical plane, the grid cells
 * searched for it, the clusters of a mesh, then the planes that two cluster lists share. Many
 * coordinates lie just inside or just outside a tolerance that grows with the longest edge, so
 * changing a mesh's size can change what a case proves.
 */
#include <gtest/gtest.h>

#include "meshops/coplanar/clustering.h"
#include "test_support.h"

namespace meshops::coplanar_clustering {
namespace {

using testkit::box;
using testkit::mesh_of;

TEST(CanonicalPlane, SameForBothWindingsDominantAxisPositive) {
  auto p = compute_canonical_plane({0, 0, 5}, {1, 0, 5}, {0, 1, 5});
  // The reversed winding has the raw normal (0, 0, -1), which is turned to +z. The corners keep
  // the order of the arguments, as corners[1] shows.
  auto q = compute_canonical_plane({0, 0, 5}, {0, 1, 5}, {1, 0, 5});
  ASSERT_TRUE(p && q);
  EXPECT_EQ(p->plane.normal, Vec3(0, 0, 1));
  EXPECT_EQ(p->plane.d, -5.0);
  EXPECT_EQ(q->plane.normal, Vec3(0, 0, 1));
  EXPECT_EQ(q->corners[1], Vec3(0, 1, 5));
  // |n.x| and |n.y| tie: x is dominant.
  auto t = compute_canonical_plane({0, 0, 0}, {0, 0, 1}, {1, 1, 0});
  // The raw cross product is (-1, 1, 0); with x as the dominant axis it is flipped, giving (1, -1,
  // 0) at unit length.
  ASSERT_TRUE(t);
  EXPECT_EQ(t->plane.normal, Vec3(0.7071067811865475, -0.7071067811865475, 0));
  EXPECT_EQ(t->plane.d, 0.0);
  // Over a base of 1000, a height of 0.00001 is too thin to define a plane, while 0.001 is enough.
  EXPECT_FALSE(compute_canonical_plane({0, 0, 0}, {1000, 0, 0}, {500, 0.00001, 0}));
  EXPECT_TRUE(compute_canonical_plane({0, 0, 0}, {1000, 0, 0}, {500, 0.001, 0}));
}

TEST(CandidateCells, OwnCellFirstThenTheNearBorder) {
  std::vector<std::int64_t> c;
  const double normal_cell = 0.00799999966666667, normal_tol = 0.0009999999583333338;
  candidate_cells(0.0, normal_cell, normal_tol, c);
  EXPECT_EQ(c, (std::vector<std::int64_t>{0, -1}));
  // Cell 125 begins at about 0.99999996, just below 1.0, so cell 124 lies within the tolerance and
  // is searched too. The output vector is replaced on each call, not appended to.
  candidate_cells(1.0, normal_cell, normal_tol, c);
  EXPECT_EQ(c, (std::vector<std::int64_t>{125, 124}));
  // Negative values round down: -0.01 belongs to cell -1, and the border at 0 is only 0.01 away.
  candidate_cells(-0.01, 80.0, 10.0, c);
  EXPECT_EQ(c, (std::vector<std::int64_t>{-1, 0}));
}

// Longest edge 1000 and radius 5000: delta 0.02, offset tolerance 10.
Mesh wide_mesh(std::vector<double> heights) {
  // No triangle refers to this point; it is there for the radius, and it shifts the first
  // triangle's base index to 1.
  std::vector<Vec3> pts{{5000, 0, 0}};
  std::vector<Tri> tris;
  for (double z : heights) {
    const auto base = static_cast<std::uint32_t>(pts.size());
    pts.push_back({0, 0, z});
    pts.push_back({1000, 0, z});
    pts.push_back({0, 1000, z});
    tris.push_back({base, base + 1, base + 2});
  }
  return mesh_of(pts, tris);
}

TEST(Clustering, AnchorDistanceDecidesMembership) {
  // Membership is measured from the anchor, a corner of the first triangle. Heights 0.01 and -0.01
  // are each 0.01 away and join, while 0.05 opens a cluster of its own.
  const auto clusters = cluster_triangles_by_plane(wide_mesh({0.0, 0.01, 0.05, -0.01}), {});
  ASSERT_EQ(clusters.size(), 2u);
  EXPECT_EQ(clusters[0].triangles, (std::vector<std::uint32_t>{0, 1, 3}));
  EXPECT_EQ(clusters[1].triangles, (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(clusters[0].anchor, Vec3(0, 0, 0));
  EXPECT_EQ(clusters[0].longest_edge, std::sqrt(2.0) * 1000);
  EXPECT_EQ(clusters[0].triangle_planes[1].triangle, 1u);
}

TEST(Clustering, AngleToleranceAndRegion) {
  // The second triangle turns about the y axis, so both planes pass through the origin and only
  // the angle separates them. At 0.0005 rad its far corner is already 0.5 off the first plane, yet
  // the two cluster together.
  auto tilted = [](double angle) {
    const double s = std::sin(angle) * 1000, c = std::cos(angle) * 1000;
    return mesh_of({{0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}, {0, 0, 0}, {c, 0, s}, {0, 1000, 0}},
                   {{0, 1, 2}, {3, 4, 5}});
  };
  EXPECT_EQ(cluster_triangles_by_plane(tilted(0.0005), {}).size(), 1u);
  EXPECT_EQ(cluster_triangles_by_plane(tilted(0.002), {}).size(), 2u);

  ClusterOptions opt;
  Aabb region;
  region.add({0, 0, 0});
  region.add({10, 10, 10});
  opt.region = region;
  Mesh m = mesh_of({{0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}, {10.03, 1, 0}, {12, 1, 0}, {10.03, 3, 0}, {10.01, 1, 0},
                    {10.01, 3, 0}},
                   {{0, 1, 2}, {3, 4, 5}, {6, 4, 7}});
  // The region is widened slightly before the overlap test: triangle 2 begins at x = 10.01 and is
  // kept, triangle 1 begins at 10.03 and is not.
  const auto clusters = cluster_triangles_by_plane(m, opt);
  ASSERT_EQ(clusters.size(), 1u);
  EXPECT_EQ(clusters[0].triangles, (std::vector<std::uint32_t>{0, 2}));
  EXPECT_TRUE(cluster_triangles_by_plane(Mesh{}, {}).empty());
}

TEST(SharedPlanes, OneTrianglePairAndAMissedOffset) {
  Mesh a = mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  // This triangle winds the other way and overlaps the first only in part; the canonical normals
  // still agree.
  Mesh b = mesh_of({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}});
  auto planes = find_shared_planes(cluster_triangles_by_plane(a, {}), cluster_triangles_by_plane(b, {}), {});
  ASSERT_EQ(planes.size(), 1u);
  EXPECT_EQ(planes[0].triangles_a, std::vector<std::uint32_t>{0});
  EXPECT_EQ(planes[0].triangles_b, std::vector<std::uint32_t>{0});
  EXPECT_EQ(planes[0].plane.normal, Vec3(0, 0, 1));
  // c = 2e-5 * sqrt(2); moved by 3e-5 it misses, although within 4c.
  Mesh far = mesh_of({{0, 0, 3e-5}, {0, 1, 3e-5}, {1, 1, 3e-5}}, {{0, 1, 2}});
  EXPECT_TRUE(find_shared_planes(cluster_triangles_by_plane(a, {}), cluster_triangles_by_plane(far, {}), {}).empty());
  EXPECT_TRUE(find_shared_planes({}, cluster_triangles_by_plane(b, {}), {}).empty());
}

TEST(SharedPlanes, AGroupAbsorbsANearbyTriangleWithoutContact) {
  // The small triangle leans 0.002 rad off the plane: no contact (beyond the
  // angle tolerance), but within 4 theta and 4 c of the group's plane.
  Mesh a = mesh_of({{0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}, {10, 10, 0}, {11, 10, 0.002}, {10, 11, 0}}, {{0, 1, 2}, {3, 4, 5}});
  Mesh b = mesh_of({{0, 0, 0}, {0, 1000, 0}, {1000, 1000, 0}}, {{0, 1, 2}});
  const auto ca = cluster_triangles_by_plane(a, {});
  ASSERT_EQ(ca.size(), 2u);
  const auto planes = find_shared_planes(ca, cluster_triangles_by_plane(b, {}), {});
  ASSERT_EQ(planes.size(), 1u);
  EXPECT_EQ(planes[0].triangles_a, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(planes[0].triangles_b, std::vector<std::uint32_t>{0});
  EXPECT_EQ(planes[0].plane.normal, Vec3(0, 0, 1));
}

TEST(SharedPlanes, CubesSideBySideShareOnePlane) {
  const Mesh a = box({0, 0, 0}, {1, 1, 1});
  const Mesh b = box({1, 0, 0}, {2, 1, 1});
  const auto planes = find_shared_planes(cluster_triangles_by_plane(a, {}), cluster_triangles_by_plane(b, {}), {});
  // x = 1, and the top, bottom, front and back planes that both boxes reach.
  ASSERT_GE(planes.size(), 1u);
  // The flag keeps the test from passing without having met the plane x = 1, whose checks sit
  // inside the loop.
  bool found_x = false;
  for (const SharedPlane& p : planes) {
    if (p.plane.normal == Vec3(1, 0, 0)) {
      found_x = true;
      EXPECT_EQ(p.plane.d, -1.0);
      EXPECT_EQ(p.triangles_a.size(), 2u);
      EXPECT_EQ(p.triangles_b.size(), 2u);
      for (std::uint32_t t : p.triangles_a)
        for (std::uint32_t v : a.triangles[t]) EXPECT_EQ(a.positions[v].x, 1.0);
      for (std::uint32_t t : p.triangles_b)
        for (std::uint32_t v : b.triangles[t]) EXPECT_EQ(b.positions[v].x, 1.0);
    }
  }
  EXPECT_TRUE(found_x);
  // Larger groups first.
  for (std::size_t i = 1; i < planes.size(); ++i)
    EXPECT_GE(planes[i - 1].triangles_a.size() + planes[i - 1].triangles_b.size(),
              planes[i].triangles_a.size() + planes[i].triangles_b.size());
}

TEST(SharedPlanes, TrianglesOutsideTheRegionJoinTheirPlane) {
  // The 600-800-1000 triangle fixes the longest edge at exactly 1000, so the tolerance is 0.02.
  // Triangle 1 starts 0.03 outside the region and lies on the plane, so it is added. Triangles 0
  // and 2 count as inside the region and are skipped, and triangle 3 lies 0.03 off the plane.
  Mesh m = mesh_of({{-590, 0, 0}, {10, 0, 0}, {-590, 800, 0}, {10.03, 1, 0}, {12, 1, 0}, {10.03, 3, 0}, {10.01, 1, 0},
                    {10.01, 3, 0}, {10.03, 1, 0.03}, {12, 1, 0.03}, {10.03, 3, 0.03}},
                   {{0, 1, 2}, {3, 4, 5}, {6, 4, 7}, {8, 9, 10}});
  ASSERT_EQ(mesh_max_edge_len(m), 1000.0);
  Aabb region;
  region.add({0, 0, 0});
  region.add({10, 10, 10});
  std::vector<SharedPlane> planes{{Plane{{0, 0, 1}, 0.0}, {}, {7}}};
  add_triangles_on_shared_planes(m, region, planes, false, {});
  EXPECT_EQ(planes[0].triangles_a, std::vector<std::uint32_t>{1});
  EXPECT_EQ(planes[0].triangles_b, std::vector<std::uint32_t>{7});
  add_triangles_on_shared_planes(m, region, planes, true, {});
  // The flag picks the side to extend: true appends to triangles_b, after the 7 already there.
  EXPECT_EQ(planes[0].triangles_b, (std::vector<std::uint32_t>{7, 1}));
  std::vector<SharedPlane> none;
  add_triangles_on_shared_planes(m, region, none, false, {});
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace meshops::coplanar_clustering
