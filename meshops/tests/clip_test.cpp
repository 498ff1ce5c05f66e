#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "meshops/clip.h"
#include "test_support.h"

using namespace meshops;
using namespace meshops::clip;

namespace {
TempVertex at(double x, double y, double z) {
  TempVertex v;
  v.position = {x, y, z};
  return v;
}
Fragment fragment_of(std::initializer_list<Vec3> points, bool coplanar = false) {
  Fragment f;
  for (const Vec3& p : points) f.vertices.push_back(at(p.x, p.y, p.z));
  f.coplanar = coplanar;
  return f;
}
std::vector<Vec3> positions(const Fragment& f) {
  std::vector<Vec3> out;
  for (const TempVertex& v : f.vertices) out.push_back(v.position);
  return out;
}
const double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(ClipVertices, TempVertexAndItsRemap) {
  Mesh m = testkit::mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  std::vector<std::uint32_t> five = {5}, empty;
  EXPECT_EQ(temp_vertex(m, 1, &five).material, 5u);  // no per-vertex materials: 0 maps through the table
  EXPECT_EQ(temp_vertex(m, 1, &empty).material, 0u);
  EXPECT_EQ(temp_vertex(m, 1, nullptr).position, (Vec3{1, 0, 0}));
  EXPECT_FALSE(temp_vertex(m, 1, nullptr).normal);
  EXPECT_FALSE(temp_vertex(m, 1, nullptr).uv);
  m.materials = std::vector<std::uint32_t>{0, 3, 1};
  m.normals = std::vector<Vec3>{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
  m.uvs = std::vector<Uv>{{0, 0}, {0.5f, 0.25f}, {1, 1}};
  std::vector<std::uint32_t> table = {7, 8};
  TempVertex v = temp_vertex(m, 1, &table);
  EXPECT_EQ(v.material, 3u);  // at or beyond the table's length: unchanged
  EXPECT_EQ(temp_vertex(m, 2, &table).material, 8u);
  EXPECT_EQ(*v.normal, (Vec3{0, 1, 0}));
  EXPECT_EQ(*v.uv, (Uv{0.5f, 0.25f}));
}

TEST(ClipVertices, Interpolation) {
  TempVertex a = at(0, 0, 0), b = at(2, 4, 6);
  a.material = 3;
  b.material = 9;
  a.normal = Vec3{1, 0, 0};
  b.normal = Vec3{-1, 0, 0};
  a.uv = Uv{0, 0};
  b.uv = Uv{1, 1};
  EXPECT_EQ(interpolate_vertices(a, b, 1.0).material, 3u);  // always the first vertex's
  EXPECT_EQ(interpolate_vertices(a, b, 0.5).position, (Vec3{1, 2, 3}));
  EXPECT_EQ(*interpolate_vertices(a, b, 0.5).normal, (Vec3{0, 0, 0}));
  EXPECT_EQ(*interpolate_vertices(a, b, 0.25).normal, (Vec3{1, 0, 0}));
  Uv third = *interpolate_vertices(a, b, 1.0 / 3.0).uv;
  EXPECT_EQ(third.u, static_cast<float>(1.0 / 3.0));
  EXPECT_EQ(third.v, static_cast<float>(1.0 / 3.0));
  // An attribute only one side has is taken from it unchanged.
  TempVertex bare = at(2, 0, 0);
  TempVertex one = interpolate_vertices(bare, a, 0.5);
  EXPECT_EQ(*one.normal, (Vec3{1, 0, 0}));
  EXPECT_EQ(*one.uv, (Uv{0, 0}));
  EXPECT_FALSE(interpolate_vertices(bare, bare, 0.5).normal);
}

TEST(ClipSplit, PiecesAtAPlane) {
  Plane z0{{0, 0, 1}, 0};
  // Wholly in the plane: whole, as the front piece.
  auto [f1, b1] = split_polygon_at_plane(z0, fragment_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  ASSERT_TRUE(f1);
  EXPECT_FALSE(b1);
  EXPECT_EQ(f1->vertices.size(), 3u);
  // Two corners on the plane, two behind: whole, as the back piece.
  auto [f2, b2] = split_polygon_at_plane(z0, fragment_of({{0, 0, 0}, {1, 0, 0}, {1, 1, -1}, {0, 1, -1}}));
  EXPECT_FALSE(f2);
  ASSERT_TRUE(b2);
  EXPECT_EQ(b2->vertices.size(), 4u);
  // One on the plane, one in front, one behind: two triangles sharing the on-plane and the cut vertex.
  auto [f3, b3] = split_polygon_at_plane(z0, fragment_of({{0, 0, 0}, {1, 0, 1}, {1, 0, -1}}, true));
  ASSERT_TRUE(f3 && b3);
  EXPECT_EQ(positions(*f3), (std::vector<Vec3>{{0, 0, 0}, {1, 0, 1}, {1, 0, 0}}));
  EXPECT_EQ(positions(*b3), (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 0, -1}}));
  EXPECT_TRUE(f3->coplanar && b3->coplanar);
  // A corner within 1e-13 of the summed magnitudes counts as on the plane and is not moved.
  const double off = 0.5e-13 * 12.0;
  auto [f4, b4] = split_polygon_at_plane(z0, fragment_of({{10, 0, off}, {0, 1, 1}, {1, 1, 1}}));
  ASSERT_TRUE(f4);
  EXPECT_FALSE(b4);
  EXPECT_EQ(f4->vertices[0].position.z, off);
  auto [f5, b5] = split_polygon_at_plane(z0, fragment_of({{10, 0, -2 * off}, {0, 1, 1}, {1, 1, 1}}));
  EXPECT_TRUE(f5 && b5);
  // A square cut through two opposite edges; both halves wound like the input.
  auto [f6, b6] = split_polygon_at_plane(Plane{{1, 0, 0}, -0.5}, fragment_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
  ASSERT_TRUE(f6 && b6);
  EXPECT_EQ(positions(*f6), (std::vector<Vec3>{{0.5, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5, 1, 0}}));
  EXPECT_EQ(positions(*b6), (std::vector<Vec3>{{0, 0, 0}, {0.5, 0, 0}, {0.5, 1, 0}, {0, 1, 0}}));
  // Large polygons (past the fixed buffers) and no vertices at all.
  Fragment big;
  for (int i = 0; i < 100; ++i) {
    double a = 2 * M_PI * i / 100;
    big.vertices.push_back(at(std::cos(a), std::sin(a), 0));
  }
  auto [f7, b7] = split_polygon_at_plane(Plane{{0, 1, 0}, 0.0}, big);
  ASSERT_TRUE(f7 && b7);
  EXPECT_EQ(f7->vertices.size() + b7->vertices.size(), 102u);  // 0 and 50 lie on the plane and go to both
  auto [f8, b8] = split_polygon_at_plane(z0, Fragment{});
  ASSERT_TRUE(f8);
  EXPECT_FALSE(b8);
}

TEST(ClipPredicates, DegenerateTriangles) {
  struct Case { const char* what; Vec3 a, b, c; bool degenerate; };
  const Case cases[] = {
      {"three equal points", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, true},
      {"collinear", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, true},
      {"needle", {0, 0, 0}, {1, 0, 0}, {0.5, 1e-7, 0}, true},
      {"right triangle", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false},
      {"not a number", {kNaN, 0, 0}, {1, 0, 0}, {0, 1, 0}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(degenerated_triangle(c.a, c.b, c.c), c.degenerate) << c.what;
}

TEST(ClipPredicates, PointsInTriangles) {
  const Vec2 A{0, 0}, B{1, 0}, C{0, 1};
  EXPECT_TRUE(point_in_tri_2d({0.5, 0}, A, B, C));    // on an edge
  EXPECT_TRUE(point_in_tri_2d({1, 0}, A, B, C));      // a corner
  EXPECT_TRUE(point_in_tri_2d({0.5, -1e-8}, A, B, C));  // outside by less than eps
  EXPECT_FALSE(point_in_tri_2d({0.5, -1e-6}, A, B, C));
  EXPECT_TRUE(point_in_tri_2d({0.2, 0.2}, A, C, B));  // either winding
  EXPECT_TRUE(point_in_tri_2d({5, 7}, A, A, A));      // a collapsed triangle accepts every point

  const Vec3 a{0, 0, 0}, b{4, 0, 0}, c{0, 4, 0};
  EXPECT_TRUE(point_in_triangle_3d({1, 1, 0}, a, b, c));
  EXPECT_TRUE(point_in_triangle_3d({1, 1, 0.25}, a, b, c, 0.25));  // at exactly the tolerance
  EXPECT_FALSE(point_in_triangle_3d({1, 1, std::nextafter(0.25, 1.0)}, a, b, c, 0.25));
  EXPECT_FALSE(point_in_triangle_3d({5, 5, 0}, a, b, c));
  EXPECT_FALSE(point_in_triangle_3d({1, 0, 0}, a, {2, 0, 0}, {3, 0, 0}));  // degenerate: no point
  // A vertical triangle projects along its dominant axis.
  EXPECT_TRUE(point_in_triangle_3d({0, 1, 1}, {0, 0, 0}, {0, 4, 0}, {0, 0, 4}));
}

TEST(ClipPredicates, SegmentsAndTriangleOverlap) {
  struct Case { const char* what; Vec2 a, b, c, d; std::optional<double> s; };
  const Case cases[] = {
      {"crossing", {0, 0}, {2, 0}, {1, -1}, {1, 1}, 0.5},
      {"collinear, inside", {0, 0}, {1, 0}, {0.2, 0}, {0.8, 0}, 0.2},
      {"identical", {0, 0}, {1, 0}, {0, 0}, {1, 0}, std::nullopt},
      {"end to end", {0, 0}, {1, 0}, {1, 0}, {2, 0}, std::nullopt},
      {"starting on the middle", {0, 0}, {2, 0}, {1, 0}, {1, 1}, 0.5},
      {"apart", {0, 0}, {1, 0}, {0, 1}, {1, 2}, std::nullopt},
      {"parallel, distinct lines", {0, 0}, {1, 0}, {0, 1}, {1, 1}, std::nullopt},
      {"a inside c-d", {0, 0}, {1, 0}, {-1, 0}, {0.5, 0}, 0.0},
      {"both short and near", {0, 0}, {1e-9, 0}, {0, 1e-9}, {1e-9, 1e-9}, 0.0},
      {"a-b short, on c-d", {0.5, 0}, {0.5, 1e-9}, {0, 0}, {1, 0}, 0.0},
      {"c-d short, on a-b", {0, 0}, {1, 0}, {0.25, 0}, {0.25, 1e-9}, 0.25},
  };
  for (const Case& c : cases) EXPECT_EQ(line_segments_intersect_robust(c.a, c.b, c.c, c.d, 1e-7), c.s) << c.what;
  // Coordinates that are not numbers meet nothing.
  EXPECT_EQ(line_segments_intersect_robust({kNaN, 0}, {1, 0}, {0.25, 0}, {0.25, 1e-9}, 1e-7), std::nullopt);

  Triangle2 t{Vec2{0, 0}, {1, 0}, {0, 1}};
  EXPECT_TRUE(triangles_overlap_2d(t, {Vec2{1, 0}, {0, 1}, {1, 1}}, 1e-7));  // one shared edge
  EXPECT_TRUE(triangles_overlap_2d(t, {Vec2{0.25, -1}, {0.5, 2}, {0.25, 2}}, 1e-7));  // edges cross, no corner inside
  EXPECT_FALSE(triangles_overlap_2d(t, {Vec2{2, 2}, {3, 2}, {2, 3}}, 1e-7));
}

TEST(ClipVertices, InversionTurnsThePolygonOver) {
  EXPECT_TRUE(reversed_inversion({}).empty());
  TempVertex a = at(0, 0, 0), b = at(1, 0, 0), c = at(0, 1, 0);
  a.normal = Vec3{0, 0, 1};
  b.normal = Vec3{0, 0.6, 0.8};
  b.uv = Uv{0.5f, 1};
  b.material = 4;
  std::vector<TempVertex> once = reversed_inversion({a, b, c});
  ASSERT_EQ(once.size(), 3u);
  EXPECT_EQ(once[0], c);  // no normal: unchanged
  EXPECT_EQ(once[1].position, b.position);
  EXPECT_EQ(*once[1].normal, (Vec3{-0.0, -0.6, -0.8}));
  EXPECT_TRUE(std::signbit(once[1].normal->x));  // a zero component becomes a negative zero
  EXPECT_EQ(*once[1].uv, *b.uv);
  EXPECT_EQ(once[1].material, 4u);
  EXPECT_EQ(*once[2].normal, (Vec3{0, 0, -1}));
  std::vector<TempVertex> twice = reversed_inversion(once);
  EXPECT_EQ(twice, (std::vector<TempVertex>{a, b, c}));
  EXPECT_FALSE(std::signbit(twice[1].normal->x));
}
