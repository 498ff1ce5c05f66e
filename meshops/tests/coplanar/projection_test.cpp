/*
 * Checks the step from 3D planes to flat coordinates and the removal of triangles that others
 * cover. A normal gives an orthonormal basis, the basis and a set of points give a centred and
 * scaled frame, and project_triangles carries mesh triangles into it. The coverage tests build
 * flat triangles directly with tri and read the survivors back with ids; input order matters
 * there, since of two equal triangles the later one stays.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "meshops/coplanar/projection.h"
#include "test_support.h"

namespace meshops::coplanar_projection {
namespace {

TEST(PlaneFrame, AxesFollowTheSmallestNormalComponent) {
  struct Case {
    Vec3 n, u, v;
  };
  const double r2 = 1 / std::sqrt(2.0);
  // The expected axes follow u = e x n and v = n x u, where e is the axis of the smallest normal
  // component, the first one on a tie. For n = (0, 0, 1), e is the x axis, so u = (0, -1, 0) and v
  // = (1, 0, 0). A zero normal gets the same axes as +z.
  for (const Case& c : std::vector<Case>{{{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
                                         {{0, 0, 5}, {0, -1, 0}, {1, 0, 0}},
                                         {{0, 0, 0}, {0, -1, 0}, {1, 0, 0}},
                                         {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
                                         {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                                         {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}}) {
    const Basis b = orthonormal_basis(c.n);
    EXPECT_EQ(b.u, c.u);
    EXPECT_EQ(b.v, c.v);
  }
  const Basis b = orthonormal_basis({1, 1, 1});
  EXPECT_NEAR(b.u.y, -r2, 1e-15);
  EXPECT_NEAR(b.u.z, r2, 1e-15);
  EXPECT_NEAR(b.v.x, 2 / std::sqrt(6.0), 1e-15);
  EXPECT_EQ(orthonormal_basis({0, 0, 5}).normal, Vec3(0, 0, 1));
}

TEST(PlaneFrame, CentreScaleAndRoundTrip) {
  // With u = -y and v = x the points become (0, 0), (0, 10) and (-4, 10). Their box has the centre
  // (-2, 5), and half its longer side is the scale 5, so the longer side spans -1 to 1.
  const PlaneProjection f = build_projection({0, 0, 1}, {0, 0, 0}, {{0, 0, 0}, {10, 0, 0}, {10, 4, 0}});
  EXPECT_EQ(f.center, Vec2(-2, 5));
  EXPECT_EQ(f.scale, 5.0);
  EXPECT_EQ(f.project({0, 0, 0}), Vec2(0.4, -1));
  EXPECT_EQ(f.project({10, 0, 0}), Vec2(0.4, 1));
  EXPECT_EQ(f.project({10, 4, 0}), Vec2(-0.4, 1));
  const Vec3 p{3.25, 1.5, 0};
  const Vec3 q = f.unproject(f.project(p));
  EXPECT_NEAR(q.x, p.x, 1e-14);
  EXPECT_NEAR(q.y, p.y, 1e-14);
  const Mesh m = testkit::mesh_of({{0, 0, 0}, {10, 0, 0}, {10, 4, 0}}, {{0, 1, 2}, {0, 2, 1}});
  // Indices may repeat, and each entry yields a triangle in the order asked.
  const auto tris = project_triangles(m, {0, 1, 0}, f);
  ASSERT_EQ(tris.size(), 3u);
  auto area2 = [](const ProjectedTriangle& t) {
    return (t.corners[1].point - t.corners[0].point).cross(t.corners[2].point - t.corners[0].point);
  };
  // The doubled area 40 divided by the squared scale 25 gives 1.6. It is positive for a triangle
  // facing along the normal and negative for the reversed one.
  EXPECT_NEAR(area2(tris[0]), 1.6, 1e-15);
  EXPECT_LT(area2(tris[1]), 0.0);
  EXPECT_EQ(tris[2].triangle, 0u);
  EXPECT_EQ(tris[1].corners[1].vertex, 2u);
  const PlaneProjection empty = build_projection({0, 0, 1}, {0, 0, 0}, {});
  EXPECT_EQ(empty.center, Vec2(0, 0));
  // Without points the scale falls back to a tiny positive value, so dividing by it stays
  // possible.
  EXPECT_EQ(empty.scale, 1e-12);
}

ProjectedTriangle tri(std::uint32_t id, Vec2 a, Vec2 b, Vec2 c) {
  ProjectedTriangle t;
  // Each triangle gets the corner ids 0, 1 and 2, so the ids say nothing about which corners
  // coincide.
  t.corners = {ProjectedCorner{a, 0}, ProjectedCorner{b, 1}, ProjectedCorner{c, 2}};
  t.triangle = id;
  return t;
}

std::vector<std::uint32_t> ids(const std::vector<ProjectedTriangle>& ts) {
  std::vector<std::uint32_t> out;
  for (const auto& t : ts) out.push_back(t.triangle);
  return out;
}

TEST(CoveredTriangles, DuplicatesBuriedAndHalves) {
  const Vec2 o{0, 0}, x{2, 0}, y{0, 2}, m{1, 0};
  EXPECT_TRUE(remove_covered_triangles({}).empty());
  EXPECT_EQ(ids(remove_covered_triangles({tri(5, o, x, y)})), std::vector<std::uint32_t>{5});
  // Identical, and identical with the winding reversed: the lower position goes.
  EXPECT_EQ(ids(remove_covered_triangles({tri(0, o, x, y), tri(1, o, x, y)})), std::vector<std::uint32_t>{1});
  EXPECT_EQ(ids(remove_covered_triangles({tri(0, o, x, y), tri(1, o, y, x)})), std::vector<std::uint32_t>{1});
  // A small triangle inside a large one.
  EXPECT_EQ(ids(remove_covered_triangles({tri(0, {0.2, 0.2}, {0.6, 0.2}, {0.2, 0.6}), tri(1, o, x, y)})),
            std::vector<std::uint32_t>{1});
  // The whole with its two halves keeps the whole.
  EXPECT_EQ(ids(remove_covered_triangles({tri(0, o, m, y), tri(1, m, x, y), tri(2, o, x, y)})),
            std::vector<std::uint32_t>{2});
  // Two halves of a square share an edge: both stay.
  EXPECT_EQ(ids(remove_covered_triangles({tri(0, o, x, {2, 2}), tri(1, o, {2, 2}, y)})),
            (std::vector<std::uint32_t>{0, 1}));
  // Covered in area, but the centroid sits on the line between the coverers.
  EXPECT_EQ(ids(remove_covered_triangles({tri(0, o, x, y), tri(1, {-1, -1}, {5, -1}, {5, 5}),
                                          tri(2, {-1, -1}, {5, 5}, {-1, 5})})),
            (std::vector<std::uint32_t>{0, 1, 2}));
  // A zero-area triangle is never dropped and drops nothing.
  EXPECT_EQ(ids(remove_covered_triangles({tri(0, {0.1, 0.1}, {0.2, 0.2}, {0.3, 0.3}), tri(1, o, x, y)})),
            (std::vector<std::uint32_t>{0, 1}));
}

TEST(CoveredTriangles, Helpers) {
  const Triangle2 a{Vec2{0, 0}, Vec2{2, 0}, Vec2{0, 2}}, b{Vec2{0, 0}, Vec2{2, 0}, Vec2{2, 2}};
  // The two share the triangle (0, 0), (2, 0), (1, 1) of area 1.
  EXPECT_EQ(geom2d::triangle_overlap_area(a, b), 1.0);
  EXPECT_EQ(geom2d::triangle_overlap_area(b, a), 1.0);
  EXPECT_EQ(geom2d::triangle_overlap_area(a, a), 2.0);
  EXPECT_EQ(geom2d::triangle_overlap_area(a, Triangle2{Vec2{2, 0}, Vec2{3, 0}, Vec2{3, -1}}), 0.0);
  EXPECT_TRUE(geom2d::is_point_in_triangle({0, 0}, {2, 0}, {0, 2}, {2.0 / 3, 2.0 / 3}));
  // A point on this edge is outside for the counter-clockwise triangle but inside for the
  // clockwise one on the next line. With a triangle of no area, the last four checks accept points
  // on the segment and reject those past its end or off its line.
  EXPECT_FALSE(geom2d::is_point_in_triangle({0, 0}, {2, 0}, {0, 2}, {1, 0}));
  EXPECT_TRUE(geom2d::is_point_in_triangle({0, 0}, {0, 2}, {2, 0}, {1, 0}));
  EXPECT_TRUE(geom2d::is_point_in_triangle({0, 0}, {1, 0}, {2, 0}, {1.5, 0}));
  EXPECT_TRUE(geom2d::is_point_in_triangle({0, 0}, {1, 0}, {2, 0}, {0.5, 0}));
  EXPECT_FALSE(geom2d::is_point_in_triangle({0, 0}, {1, 0}, {2, 0}, {3, 0}));
  EXPECT_FALSE(geom2d::is_point_in_triangle({0, 0}, {1, 0}, {2, 0}, {1, 1}));
}

TEST(CoveredTriangles, GridMatchesTheExhaustiveScanOnAPlate) {
  // A 40 x 40 plate of triangle pairs with a copy of every tenth triangle on top.
  std::vector<ProjectedTriangle> ts;
  std::vector<std::uint32_t> expect;
  std::uint32_t id = 0;
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 40; ++j) {
      const double x = i * 0.05 - 1, y = j * 0.05 - 1;
      ts.push_back(tri(id++, {x, y}, {x + 0.05, y}, {x + 0.05, y + 0.05}));
      ts.push_back(tri(id++, {x, y}, {x + 0.05, y + 0.05}, {x, y + 0.05}));
    }
  const std::size_t base = ts.size();
  // The bound base was taken beforehand, so copies are not copied again. Each original at a
  // multiple of 10 comes earlier in the list than its copy and is the one removed; neighbours that
  // only share edges stay.
  for (std::size_t k = 0; k < base; k += 10) {
    ProjectedTriangle copy = ts[k];
    copy.triangle = id++;
    ts.push_back(copy);
  }
  for (std::size_t k = 0; k < ts.size(); ++k)
    if (!(k < base && k % 10 == 0)) expect.push_back(ts[k].triangle);
  EXPECT_EQ(ids(remove_covered_triangles(ts)), expect);
}

}  // namespace
}  // namespace meshops::coplanar_projection
