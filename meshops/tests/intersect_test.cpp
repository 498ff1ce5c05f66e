#include <gtest/gtest.h>

#include "meshops/analyzer.h"
#include "meshops/bvh.h"
#include "meshops/parallel.h"
#include "test_support.h"
#include "triangle_pairs.h"

using namespace meshops;
using meshops::testkit::box;
using meshops::testkit::mesh_of;

namespace {
bool intersect(const Triangle3& a, const Triangle3& b, double eps) {
  return triangles_properly_intersect(a, prepare_triangle(a, eps), b, prepare_triangle(b, eps), eps);
}
}  // namespace

TEST(PairTest, PreparedTrianglesCrossingsAndInsidePoints) {
  struct Degenerate { const char* what; Triangle3 t; double eps; bool usable; };
  const Degenerate degenerate[] = {
      {"collinear", {Vec3{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 0.0, false},
      {"right angle", {Vec3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0.0, true},
      // An edge exactly eps long passes the edge rule; doubled area equal to eps^2 fails the area rule.
      {"edge of exactly eps", {Vec3{0, 0, 0}, {0.5, 0, 0}, {0, 4, 0}}, 0.5, true},
      {"area of eps^2", {Vec3{0, 0, 0}, {1, 0, 0}, {0, 0.25, 0}}, 0.5, false},
      {"edge below eps", {Vec3{0, 0, 0}, {0.4, 0, 0}, {0, 4, 0}}, 0.5, false},
      {"sliver for its size", {Vec3{0, 0, 0}, {1, 0, 0}, {0.5, 1e-8, 0}}, 0.0, false},
  };
  for (const Degenerate& c : degenerate) EXPECT_EQ(prepare_triangle(c.t, c.eps).usable, c.usable) << c.what;
  PreparedTriangle flat = prepare_triangle({Vec3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0.0);
  EXPECT_EQ(flat.plane.normal, (Vec3{0, 0, 1}));
  EXPECT_EQ(flat.longest, std::sqrt(2.0));

  Plane z0{{0, 0, 1}, 0};
  struct Crossing { Triangle3 t; int count; };
  const Crossing crossings[] = {
      {{Vec3{0, 0, 0}, {1, 0, 1}, {0, 1, 1}}, 1},    // one corner on the plane, others above
      {{Vec3{0, 0, 0}, {1, 0, 1}, {1, 0, -1}}, 2},   // corner plus the crossing of the opposite edge
      {{Vec3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 3},    // lying in the plane
      {{Vec3{0, 0, 0}, {1e-9, 0, 0}, {0, 1, 0}}, 2}, // corners within eps of each other merge
      {{Vec3{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, 0},
  };
  for (const Crossing& c : crossings) {
    Vec3 out[3];
    EXPECT_EQ(plane_crossings(c.t, z0, 1e-6, out), c.count);
  }

  Triangle3 t{Vec3{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
  PreparedTriangle q = prepare_triangle(t, 1e-6);
  EXPECT_TRUE(strictly_inside({1, 1, 0}, t, q, 1e-6));
  EXPECT_FALSE(strictly_inside({2, 0, 0}, t, q, 1e-6));     // on an edge
  EXPECT_FALSE(strictly_inside({1, 1e-7, 0}, t, q, 1e-6));  // within the tolerance of an edge line
  EXPECT_FALSE(strictly_inside({1, 1, 0.1}, t, q, 1e-6));   // off the plane
}

TEST(PairTest, ProperIntersectionsOnly) {
  const double eps = 1e-6;
  struct Case { const char* what; Triangle3 a, b; bool hit; };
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
      {"piercing a degenerate one", {Vec3{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {Vec3{0.5, 0.5, -1}, {0.5, 0.5, 1}, {0.5, 0.5, 0}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(intersect(c.a, c.b, eps), c.hit) << c.what;
    EXPECT_EQ(intersect(c.b, c.a, eps), c.hit) << c.what << ", swapped";
  }
}

TEST(PairTest, ParallelPlaneRuleDoesNotDependOnUnits) {
  // A piercing pair scaled to a layout a kilometre across (in millimetres) is still found.
  for (double scale : {1e-3, 1.0, 1e6}) {
    Triangle3 a{Vec3{0, 0, 0} * scale, Vec3{2, 0, 0} * scale, Vec3{0, 2, 0} * scale};
    Triangle3 b{Vec3{0.5, 0.5, -1} * scale, Vec3{0.5, 0.5, 1} * scale, Vec3{1.5, -1, 0} * scale};
    EXPECT_TRUE(intersect(a, b, 1e-6 * 1.5 * scale)) << scale;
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
  // The reference: every item (live, uncollapsed triangle) queried in order
  // against a box hierarchy over all items, partners in the order it lists them.
  struct Item { std::uint32_t triangle; Triangle3 corners; Aabb bounds; };
  std::vector<Item> items;
  for (std::uint32_t t = 0; t < s.triangles.size(); ++t) {
    if (s.is_deleted(t) || a.is_collapsed_triangle(t)) continue;
    Item it{t, {s.vertex_points[s.triangles[t][0]], s.vertex_points[s.triangles[t][1]], s.vertex_points[s.triangles[t][2]]}, {}};
    for (const Vec3& p : it.corners) it.bounds.add(p);
    items.push_back(it);
  }
  ASSERT_GE(items.size(), kParallelSearchItems);
  std::vector<TrianglePair> serial;
  {
    std::vector<Aabb> boxes;
    for (const Item& it : items) boxes.push_back(it.bounds);
    bvh::Bvh bvh = bvh::Bvh::build(boxes);
    std::vector<std::uint32_t> cand;
    double w = s.weld_distance();
    for (const Item& qi : items) {
      cand.clear();
      bvh.collect(0, qi.bounds, cand);
      for (std::uint32_t j : cand)
        if (items[j].triangle > qi.triangle && intersect(qi.corners, items[j].corners, w))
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
