#include <gtest/gtest.h>

#include "meshops/analyzer.h"
#include "meshops/bvh.h"
#include "meshops/parallel.h"
#include "test_support.h"

using namespace meshops;
using meshops::testkit::box;
using meshops::testkit::mesh_of;

TEST(Predicates, PlanesDegeneracyAndCrossings) {
  EXPECT_FALSE(plane_of({Vec3{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
  EXPECT_TRUE(plane_of({Vec3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  // An edge exactly eps long is not degenerate by the edge rule; doubled area equal to eps^2 is.
  EXPECT_FALSE(is_degenerate_triangle({Vec3{0, 0, 0}, {0.5, 0, 0}, {0, 4, 0}}, 0.5));
  EXPECT_TRUE(is_degenerate_triangle({Vec3{0, 0, 0}, {1, 0, 0}, {0, 0.25, 0}}, 0.5));
  EXPECT_TRUE(is_degenerate_triangle({Vec3{0, 0, 0}, {0.4, 0, 0}, {0, 4, 0}}, 0.5));

  Plane z0{{0, 0, 1}, 0};
  struct Case { std::array<Vec3, 3> t; std::size_t count; };
  const Case cases[] = {
      {{Vec3{0, 0, 0}, {1, 0, 1}, {0, 1, 1}}, 1},    // one corner on the plane, others above
      {{Vec3{0, 0, 0}, {1, 0, 1}, {1, 0, -1}}, 2},   // corner plus the crossing of the opposite edge
      {{Vec3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 3},    // lying in the plane
      {{Vec3{0, 0, 0}, {1e-9, 0, 0}, {0, 1, 0}}, 2}, // corners within eps of each other merge
      {{Vec3{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(triangle_plane_crossings(c.t, z0, 1e-6).size(), c.count);

  std::array<Vec3, 3> t{Vec3{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
  EXPECT_TRUE(strictly_inside_triangle_3d({1, 1, 0}, t, 1e-6));
  EXPECT_FALSE(strictly_inside_triangle_3d({2, 0, 0}, t, 1e-6));      // on an edge
  EXPECT_FALSE(strictly_inside_triangle_3d({1, 1e-7, 0}, t, 1e-6));   // within the tolerance of an edge line
  EXPECT_FALSE(strictly_inside_triangle_3d({1, 1, 0.1}, t, 1e-6));    // off the plane
}

TEST(Predicates, PairTests) {
  const double eps = 1e-6;
  using T3 = std::array<Vec3, 3>;
  struct Case { const char* what; T3 a, b; bool hit; };
  const Case cases[] = {
      {"shared edge, coplanar, opposite sides", {Vec3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Vec3{1, 0, 0}, {0, 0, 0}, {0, -1, 0}}, false},
      {"folded back onto the neighbour", {Vec3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Vec3{1, 0, 0}, {0, 0, 0}, {0.5, 0.5, 0}}, true},
      {"identical", {Vec3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Vec3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, true},
      {"identical reversed", {Vec3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Vec3{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, true},
      {"touching corners", {Vec3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Vec3{1, 0, 0}, {2, 0, 0}, {2, 1, 0}}, false},
      {"shared edge at a tiny angle", {Vec3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Vec3{1, 0, 0}, {0, 0, 0}, {0, 1, 1e-3}}, false},
      {"piercing", {Vec3{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {Vec3{0.5, 0.5, -1}, {0.5, 0.5, 1}, {1.5, -1, 0}}, true},
      {"corner resting on the face", {Vec3{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {Vec3{0.5, 0.5, 0}, {0.5, 0.5, 1}, {1, 0.5, 1}}, false},
      {"edge lying across the face", {Vec3{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {Vec3{0.2, 0.2, 0}, {1.2, 0.5, 0}, {0.5, 0.5, 1}}, false},
      {"apart", {Vec3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Vec3{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(triangles_properly_intersect_scaled(c.a, c.b, eps, eps), c.hit) << c.what;
}

TEST(Predicates, ParallelPlaneRuleDoesNotDependOnUnits) {
  // A piercing pair scaled to a layout a kilometre across (in millimetres) is still found.
  for (double scale : {1e-3, 1.0, 1e6}) {
    std::array<Vec3, 3> a{Vec3{0, 0, 0} * scale, Vec3{2, 0, 0} * scale, Vec3{0, 2, 0} * scale};
    std::array<Vec3, 3> b{Vec3{0.5, 0.5, -1} * scale, Vec3{0.5, 0.5, 1} * scale, Vec3{1.5, -1, 0} * scale};
    double eps = 1e-6 * 1.5 * scale;
    EXPECT_TRUE(triangles_properly_intersect_scaled(a, b, eps, eps)) << scale;
  }
}

TEST(SelfIntersections, SmallCases) {
  EXPECT_TRUE(Analyzer(MeshStructure::from_mesh(box({0, 0, 0}, {1, 1, 1}))).self_intersecting_triangle_pairs().empty());
  Mesh one = mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  EXPECT_TRUE(Analyzer(MeshStructure::from_mesh(one)).self_intersecting_triangle_pairs().empty());
  // Duplicated face, in either winding, and one deleted copy.
  Mesh dup = mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}, {0, 1, 2}});
  MeshStructure s = MeshStructure::from_mesh(dup);
  s.delete_triangle(1);
  EXPECT_EQ(Analyzer(s).self_intersecting_triangle_pairs(), (std::vector<TrianglePair>{{0, 2}}));
  // Two boxes crossing each other.
  Mesh two = testkit::concat(box({0, 0, 0}, {1, 1, 1}), box({0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}));
  auto pairs = Analyzer(MeshStructure::from_mesh(two)).self_intersecting_triangle_pairs();
  EXPECT_FALSE(pairs.empty());
  for (auto [i, j] : pairs) {
    EXPECT_LT(i, j);
    EXPECT_LT(i, 12u);
    EXPECT_GE(j, 12u);
  }
}

TEST(SelfIntersections, ParallelSearchEqualsTheSerialOneInOrder) {
  // Two interpenetrating spheres, well over the parallel threshold.
  Mesh m = testkit::concat(testkit::sphere({0, 0, 0}, 1.0, 24, 14), testkit::sphere({0.9, 0.2, 0.1}, 0.8, 24, 14));
  MeshStructure s = MeshStructure::from_mesh(m);
  Analyzer a(s);
  ASSERT_GE(a.live_triangle_items().size(), kParallelSearchItems);
  // The serial reference: every query in item order, no pool involved.
  std::vector<TrianglePair> serial;
  auto items = a.live_triangle_items();
  {
    std::vector<Aabb> boxes;
    for (const auto& it : items) boxes.push_back(it.bounds);
    Bvh bvh = Bvh::build(boxes);
    std::vector<std::uint32_t> cand;
    double w = s.weld_distance();
    for (const auto& qi : items) {
      cand.clear();
      bvh.collect(0, qi.bounds, cand);
      for (std::uint32_t j : cand)
        if (items[j].triangle > qi.triangle && triangles_properly_intersect_scaled(qi.corners, items[j].corners, w, w))
          serial.emplace_back(qi.triangle, items[j].triangle);
    }
  }
  ASSERT_GT(serial.size(), 50u);
  for (std::size_t threads : {1u, 2u, 8u}) {
    par::ThreadLimit limit(threads);
    for (std::size_t grain : {0u, 1u, 7u, 100000u}) {
      par::set_default_grain(grain);
      EXPECT_EQ(a.self_intersecting_triangle_pairs(), serial) << threads << " threads, grain " << grain;
    }
  }
  par::set_default_grain(0);
}
