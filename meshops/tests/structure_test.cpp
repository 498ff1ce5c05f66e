#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "meshops/structure.h"
#include "test_support.h"

using namespace meshops;
using meshops::testkit::box;
using meshops::testkit::mesh_of;

namespace {
// The structure's invariants, checked after every edit.
void expect_invariants(const MeshStructure& s) {
  ASSERT_EQ(s.vertex_points.size(), s.vertex_to_position.size());
  if (s.normals) ASSERT_EQ(s.normals->size(), s.vertex_points.size());
  if (s.uvs) ASSERT_EQ(s.uvs->size(), s.vertex_points.size());
  if (s.materials) ASSERT_EQ(s.materials->size(), s.vertex_points.size());
  for (std::uint32_t p = 0; p < s.positions.size(); ++p) {
    const auto& vp = s.positions[p];
    for (std::uint32_t v : vp.vertices) {
      EXPECT_EQ(s.vertex_to_position[v], p);
      EXPECT_EQ(s.vertex_points[v], vp.point);
    }
    for (std::uint32_t t : vp.triangles) {
      EXPECT_FALSE(s.is_deleted(t));
      EXPECT_TRUE(s.corner_position(t, 0) == p || s.corner_position(t, 1) == p || s.corner_position(t, 2) == p);
    }
  }
  for (std::uint32_t t = 0; t < s.triangles.size(); ++t) {
    if (s.is_deleted(t)) continue;
    for (int c = 0; c < 3; ++c) {
      const auto& fan = s.positions[s.corner_position(t, c)].triangles;
      EXPECT_EQ(std::count(fan.begin(), fan.end(), t), 1);
      EXPECT_FALSE(s.positions[s.corner_position(t, c)].removed);
    }
  }
}

// Triangle a(0,0,0) b(4,0,0) c(0,4,0) plus candidate points on the edge a-b as
// positions of an unrelated far triangle so that they exist in the structure.
MeshStructure split_fixture(bool reversed_winding, bool with_attributes) {
  Mesh m = mesh_of({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {3, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 5, 0}},
                   {reversed_winding ? Tri{0, 2, 1} : Tri{0, 1, 2}, {3, 4, 6}, {4, 5, 6}});
  if (with_attributes) {
    m.materials = std::vector<std::uint32_t>(7, 0);
    m.normals = std::vector<Vec3>{{0, 0, 1}, {0, 0, -1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    m.uvs = std::vector<Uv>{{0, 0}, {1, 0}, {0, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  }
  return MeshStructure::from_mesh(m);
}
// Adds a position of its own at p, bypassing the weld.
std::uint32_t add_position(MeshStructure& s, Vec3 p) {
  std::uint32_t v = s.push_vertex(p, false, 0, std::nullopt, std::nullopt);
  std::uint32_t q = static_cast<std::uint32_t>(s.positions.size());
  VertexPosition vp;
  vp.point = p;
  vp.vertices.push_back(v);
  s.positions.push_back(vp);
  s.vertex_to_position[v] = q;
  s.grid.put(p, q);
  return q;
}
std::uint32_t pos_at(const MeshStructure& s, Vec3 p) {
  for (std::uint32_t i = 0; i < s.positions.size(); ++i)
    if (s.positions[i].point == p) return i;
  return 0xFFFFFFFFu;
}
std::vector<std::array<std::uint32_t, 3>> corner_positions(const MeshStructure& s, const std::vector<std::uint32_t>& ts) {
  std::vector<std::array<std::uint32_t, 3>> out;
  for (std::uint32_t t : ts) out.push_back({s.corner_position(t, 0), s.corner_position(t, 1), s.corner_position(t, 2)});
  return out;
}
}  // namespace

TEST(Structure, WeldsCubesAndKeepsVerticesApart) {
  MeshStructure s = MeshStructure::from_mesh(box({0, 0, 0}, {1, 1, 1}));
  EXPECT_NEAR(s.weld_distance(), 1e-6 * std::sqrt(3.0), 1e-18);
  EXPECT_EQ(s.positions.size(), 8u);
  for (const auto& p : s.positions) EXPECT_EQ(p.vertices.size(), 1u);
  expect_invariants(s);

  Mesh soup = box({0, 0, 0}, {1, 1, 1});
  Mesh split;
  for (Tri t : soup.triangles) {
    std::uint32_t base = static_cast<std::uint32_t>(split.positions.size());
    for (std::uint32_t v : t) split.positions.push_back(soup.positions[v]);
    split.triangles.push_back({base, base + 1, base + 2});
  }
  MeshStructure s36 = MeshStructure::from_mesh(split);
  EXPECT_EQ(s36.positions.size(), 8u);
  Mesh back = s36.get_mesh();
  EXPECT_EQ(back.positions, split.positions);
  EXPECT_EQ(back.triangles, split.triangles);
  EXPECT_TRUE(s36.geometric);
}

TEST(Structure, WeldIsStrictAndGreedy) {
  // Mean longest edge 10 keeps the cap out of the way; w = 1e-6 * diagonal.
  for (double frac : {0.5, 1.0, 1.5}) {
    Mesh m = mesh_of({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}}, {{0, 1, 2}});
    MeshStructure probe = MeshStructure::from_mesh(m);
    double w = probe.weld_distance();
    m.positions[3] = {w * frac, 0, 0};
    MeshStructure s = MeshStructure::from_mesh(m);
    if (frac < 1.0) {
      EXPECT_EQ(s.vertex_to_position[3], 0u);
      EXPECT_EQ(s.vertex_points[3], (Vec3{0, 0, 0}));  // snapped onto the position's point
    } else {
      EXPECT_EQ(s.vertex_to_position[3], 3u) << frac;
    }
  }
}

TEST(Structure, SoupsWeldAsTheirIndexedMeshes) {
  // Every triangle with corners of its own: a closed sphere welds to the
  // positions of the indexed sphere, and scattered triangles (far more
  // points than a closed soup's) each keep their three.
  auto soup_of = [](const Mesh& m) {
    std::vector<Vec3> points;
    std::vector<Tri> tris;
    for (const Tri& t : m.triangles) {
      const std::uint32_t b = static_cast<std::uint32_t>(points.size());
      for (std::uint32_t v : t) points.push_back(m.positions[v]);
      tris.push_back({b, b + 1, b + 2});
    }
    return mesh_of(points, tris);
  };
  const Mesh ball = testkit::sphere({0, 0, 0}, 1, 48, 24);
  const MeshStructure indexed = MeshStructure::from_mesh(ball);
  const MeshStructure welded = MeshStructure::from_mesh(soup_of(ball));
  ASSERT_EQ(welded.positions.size(), indexed.positions.size());
  for (std::uint32_t t = 0; t < ball.triangles.size(); ++t)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(welded.positions[welded.corner_position(t, c)].point,
                indexed.positions[indexed.corner_position(t, c)].point);
  expect_invariants(welded);

  std::vector<Vec3> points;
  std::vector<Tri> tris;
  for (std::uint32_t i = 0; i < 2000; ++i) {
    const Vec3 o{static_cast<double>(i % 50) * 3, static_cast<double>(i / 50) * 3, 0};
    points.insert(points.end(), {o, o + Vec3{1, 0, 0}, o + Vec3{0, 1, 0}});
    tris.push_back({3 * i, 3 * i + 1, 3 * i + 2});
  }
  const MeshStructure scattered = MeshStructure::from_mesh(mesh_of(points, tris));
  EXPECT_EQ(scattered.positions.size(), points.size());
  expect_invariants(scattered);
  Mesh back = MeshStructure(scattered).take_mesh();
  EXPECT_EQ(back.positions, points);
}

TEST(Structure, CollapsedTrianglesAreDroppedAndCompactionRenumbers) {
  Mesh m = mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {5, 5, 5}, {0, 0, 1}},
                   {{0, 1, 3}, {0, 1, 2}, {0, 2, 5}});
  MeshStructure s = MeshStructure::from_mesh(m);
  EXPECT_EQ(s.deleted_count, 1u);
  EXPECT_EQ(s.total_deleted, 1u);
  s.delete_triangle(0);  // already deleted: nothing changes
  EXPECT_EQ(s.total_deleted, 1u);
  Mesh out = s.get_mesh();
  EXPECT_EQ(s.deleted_count, 0u);
  EXPECT_EQ(s.total_deleted, 1u);
  // Vertex 3 (only in the dropped triangle) and the unused vertex 4 go; the rest keep their order.
  EXPECT_EQ(out.positions, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
  EXPECT_EQ(out.triangles, (std::vector<Tri>{{0, 1, 2}, {0, 2, 3}}));
  expect_invariants(s);

  Mesh kept = MeshStructure::from_mesh(mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {9, 9, 9}}, {{0, 1, 2}})).get_mesh();
  EXPECT_EQ(kept.positions.size(), 4u);  // nothing deleted: the unused vertex stays

  MeshStructure empty = MeshStructure::from_mesh(Mesh{});
  EXPECT_EQ(empty.weld_distance(), 1e-15);
  EXPECT_TRUE(empty.get_mesh().positions.empty());
}

TEST(Structure, TakingTheMeshGivesWhatGetMeshGives) {
  // Small triangles far apart, and ten tiny ones that hold the weld distance
  // down; with those deleted the distance grows and welding the rest again
  // moves the corner at 0.0007 onto the origin, in both forms.
  std::vector<Vec3> p = {{0, 0, 0},       {0.02, 0, 0},       {0, 0.02, 0},   {0.0007, 0, 0},
                         {0.02, 0.01, 0}, {0.01, 0.02, 0},    {1000, 0, 0},   {1000.02, 0, 0},
                         {1000, 0.02, 0}};
  std::vector<Tri> t = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
  for (int k = 0; k < 10; ++k) {
    const std::uint32_t b = static_cast<std::uint32_t>(p.size());
    p.insert(p.end(), {{500, 1.0 * k, 0}, {500.00001, 1.0 * k, 0}, {500, k + 0.00001, 0}});
    t.push_back({b, b + 1, b + 2});
  }
  Mesh m = mesh_of(p, t);
  m.normals = std::vector<Vec3>(p.size(), Vec3{0, 0, 1});
  MeshStructure s = MeshStructure::from_mesh(m);
  EXPECT_LT(s.weld_distance(), 0.0007);
  for (std::uint32_t k = 3; k < t.size(); ++k) s.delete_triangle(k);
  MeshStructure copy = s;
  const Mesh given = copy.get_mesh();
  const Mesh taken = std::move(s).take_mesh();
  EXPECT_EQ(given.positions[3], Vec3(0, 0, 0));
  EXPECT_EQ(taken.positions, given.positions);
  EXPECT_EQ(taken.triangles, given.triangles);
  EXPECT_EQ(taken.normals, given.normals);
}

TEST(Structure, KeysIncidenceNormalsAndReplacement) {
  EXPECT_EQ(edge_key(5, 3), 3ull * (1ull << 27) + 5);
  EXPECT_EQ(edge_key(3, 5), edge_key(5, 3));
  EXPECT_EQ(edge_key_lower(edge_key(5, 3)), 3u);
  EXPECT_EQ(edge_key_upper(edge_key(5, 3)), 5u);
  EXPECT_EQ(directed_key(5, 3), 2 * edge_key(3, 5) + 1);

  MeshStructure two = MeshStructure::from_mesh(mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}}));
  OrderedListMap inc = two.edge_incidence();
  EXPECT_EQ(inc.size(), 5u);
  EXPECT_EQ(inc.get(edge_key(1, 2))->to_vector(), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(inc.keys().front(), edge_key(0, 1));

  struct NormalCase { Vec3 c; std::optional<Vec3> n; };
  for (NormalCase nc : {NormalCase{{0, 1, 0}, Vec3{0, 0, 1}}, NormalCase{{0.5, 1e-8, 0}, std::nullopt},
                        NormalCase{{0.5, 1e-6, 0}, Vec3{0, 0, 1}}}) {
    MeshStructure tri = MeshStructure::from_mesh(mesh_of({{0, 0, 0}, {1, 0, 0}, nc.c}, {{0, 1, 2}}));
    tri.vertex_points[2] = nc.c;  // the rule is on the raw corners, whatever welding did
    EXPECT_EQ(tri.normal_from_tri(0), nc.n) << nc.c.y;
  }

  Mesh m = mesh_of({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {});
  auto unit = [](Vec3 v) { return v / v.length(); };
  m.normals = std::vector<Vec3>{{0, 0, 1}, unit({0, 4e-6, 1}), unit({0, 5e-6, 1}), {0, 0, 1}};
  m.materials = std::vector<std::uint32_t>{0, 0, 0, 1};
  MeshStructure r = MeshStructure::from_mesh(m);
  EXPECT_FALSE(r.geometric);
  EXPECT_TRUE(r.can_replace(0, 1));
  EXPECT_FALSE(r.can_replace(0, 2));
  EXPECT_FALSE(r.can_replace(0, 3));
  MeshStructure plain = MeshStructure::from_mesh(mesh_of({{0, 0, 0}, {1, 0, 0}}, {}));
  EXPECT_TRUE(plain.can_replace(0, 1));
  Mesh with_uv = mesh_of({{0, 0, 0}}, {});
  with_uv.uvs = std::vector<Uv>{{0, 0}};
  EXPECT_TRUE(MeshStructure::from_mesh(with_uv).geometric);
}

TEST(Structure, SplitTriangleEdgeChainsAlongTheWinding) {
  struct Case { bool reversed; bool swap_ab; std::size_t first_from; };
  for (bool attrs : {false, true}) {
    for (Case c : {Case{false, false, 0}, Case{false, true, 0}, Case{true, false, 1}}) {
      MeshStructure s = split_fixture(c.reversed, attrs);
      std::uint32_t a = pos_at(s, {0, 0, 0}), b = pos_at(s, {4, 0, 0}), cc = pos_at(s, {0, 4, 0});
      std::uint32_t q3 = pos_at(s, {3, 0, 0}), q1 = pos_at(s, {1, 0, 0}), q2 = pos_at(s, {2, 0, 0});
      std::size_t vertices_before = s.vertex_points.size();
      auto made = c.swap_ab ? s.split_triangle_edge(0, b, a, {q3, q1, q2}) : s.split_triangle_edge(0, a, b, {q3, q1, q2});
      ASSERT_EQ(made.size(), 4u);
      EXPECT_TRUE(s.is_deleted(0));
      auto got = corner_positions(s, made);
      if (!c.reversed) {
        EXPECT_EQ(got, (std::vector<std::array<std::uint32_t, 3>>{{a, q1, cc}, {q1, q2, cc}, {q2, q3, cc}, {q3, b, cc}}));
      } else {
        EXPECT_EQ(got, (std::vector<std::array<std::uint32_t, 3>>{{b, q3, cc}, {q3, q2, cc}, {q2, q1, cc}, {q1, a, cc}}));
      }
      EXPECT_EQ(s.vertex_points.size(), vertices_before + (attrs ? 3 : 0));
      if (attrs) {
        // Opposite normals at a and b cancel at s = 0.5; uvs are interpolated.
        std::uint32_t v_mid = s.triangles[made[c.reversed ? 2 : 1]][c.reversed ? 0 : 1];
        EXPECT_EQ(s.vertex_to_position[v_mid], q2);
        EXPECT_EQ((*s.normals)[v_mid], (Vec3{0, 0, 0}));
        EXPECT_EQ((*s.uvs)[v_mid].u, 0.5f);
      }
      expect_invariants(s);
    }
  }
}

TEST(Structure, SplitSkipsUnusableCandidates) {
  MeshStructure s = split_fixture(false, false);
  std::uint32_t a = pos_at(s, {0, 0, 0}), b = pos_at(s, {4, 0, 0}), c = pos_at(s, {0, 4, 0});
  // Points at s = 1e-10 and 0.9999999995 of the edge, closer than any weld would keep apart.
  MeshStructure t = MeshStructure::from_mesh(mesh_of({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 1, 2}}));
  std::uint32_t near_a = add_position(t, {4e-10, 0, 0}), near_b = add_position(t, {3.999999998, 0, 0});
  EXPECT_TRUE(t.split_triangle_edge(0, 0, 1, {0, 1, 2, near_a, near_b, 999}).empty());
  std::uint32_t inside = add_position(t, {1e-8, 0, 0});
  EXPECT_EQ(t.split_triangle_edge(0, 0, 1, {near_a, inside}).size(), 2u);
  t.split_triangle_edge(0, 0, 1, {inside});  // deleted now: refused
  EXPECT_EQ(t.live_triangle_count(), 2u);
  expect_invariants(t);
  // Refusals: a or b not a corner, no candidates.
  EXPECT_TRUE(s.split_triangle_edge(0, a, pos_at(s, {3, 0, 0}), {pos_at(s, {1, 0, 0})}).empty());
  EXPECT_TRUE(s.split_triangle_edge(0, a, b, {}).empty());
  // A removed candidate position is skipped.
  std::uint32_t q1 = pos_at(s, {1, 0, 0}), q2 = pos_at(s, {2, 0, 0});
  ASSERT_TRUE(s.force_collapse_positions(q2, q1));
  EXPECT_TRUE(s.split_triangle_edge(0, a, b, {q1}).empty());
  // Off the edge (2, 5, 0) has parameter 0.5 and is accepted; a twice-listed candidate enters twice.
  std::uint32_t off = pos_at(s, {2, 5, 0});
  auto made = s.split_triangle_edge(0, a, b, {off, off});
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(corner_positions(s, made)[1], (std::array<std::uint32_t, 3>{off, off, c}));
}

TEST(Structure, ForceCollapseMergesFansAndReusesVertices) {
  MeshStructure same = MeshStructure::from_mesh(box({0, 0, 0}, {1, 1, 1}));
  EXPECT_FALSE(same.force_collapse_positions(0, 0));

  // A square fan around a centre: collapsing the centre onto a corner deletes the two triangles on that edge.
  Mesh fan = mesh_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 0}}, {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}});
  MeshStructure s = MeshStructure::from_mesh(fan);
  ASSERT_TRUE(s.force_collapse_positions(0, 4));
  EXPECT_TRUE(s.is_deleted(0));
  EXPECT_TRUE(s.is_deleted(3));
  EXPECT_EQ(s.live_triangle_count(), 2u);
  EXPECT_TRUE(s.positions[4].removed);
  EXPECT_EQ(s.corner_position(1, 2), 0u);
  EXPECT_EQ(s.triangles[1][2], 0u);  // geometric: keep's first vertex
  expect_invariants(s);

  // Positions without a shared edge: nothing is deleted, the fan moves.
  MeshStructure apart = MeshStructure::from_mesh(mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}},
                                                         {{0, 1, 2}, {3, 4, 5}}));
  ASSERT_TRUE(apart.force_collapse_positions(0, 3));
  EXPECT_EQ(apart.deleted_count, 0u);
  EXPECT_EQ(apart.positions[0].triangles, (std::vector<std::uint32_t>{0, 1}));
  expect_invariants(apart);

  // With attributes: a vertex of keep is reused only when it may replace, otherwise a new one is made.
  Mesh attr = fan;
  attr.materials = std::vector<std::uint32_t>{0, 0, 0, 0, 1};
  attr.uvs = std::vector<Uv>{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5f, 0.5f}};
  MeshStructure a = MeshStructure::from_mesh(attr);
  std::size_t before = a.vertex_points.size();
  ASSERT_TRUE(a.force_collapse_positions(0, 4));
  EXPECT_EQ(a.vertex_points.size(), before + 1);  // material 1 cannot reuse vertex 0; one new vertex, reused next time
  std::uint32_t nv = static_cast<std::uint32_t>(before);
  EXPECT_EQ(a.triangles[1][2], nv);
  EXPECT_EQ(a.triangles[2][2], nv);
  EXPECT_EQ((*a.materials)[nv], 1u);
  EXPECT_EQ((*a.uvs)[nv].u, 0.0f);  // the target is keep's own place in the triangle
  expect_invariants(a);
}

TEST(Structure, PositionQueries) {
  MeshStructure cube = MeshStructure::from_mesh(box({0, 0, 0}, {1, 1, 1}));
  for (std::uint32_t p = 0; p < 8; ++p) EXPECT_TRUE(cube.is_position_complete(p));
  MeshStructure one = MeshStructure::from_mesh(mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {7, 7, 7}}, {{0, 1, 2}}));
  EXPECT_FALSE(one.is_position_complete(0));
  EXPECT_FALSE(one.is_position_complete(3));
  // Three triangles on one edge: count 3 at the edge's far end.
  MeshStructure three = MeshStructure::from_mesh(
      mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}));
  EXPECT_FALSE(three.is_position_complete(0));

  // A fan of 30 triangles around a centre exceeds the small table and still answers.
  Mesh wheel;
  wheel.positions.push_back({0, 0, 0});
  const int n = 30;
  for (int i = 0; i < n; ++i) wheel.positions.push_back({std::cos(6.283185307179586 * i / n), std::sin(6.283185307179586 * i / n), 0});
  wheel.positions.push_back({0, 0, 1});
  wheel.positions.push_back({0, 0, -1});
  std::uint32_t top = n + 1, bottom = n + 2;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t a = 1 + i, b = 1 + (i + 1) % n;
    wheel.triangles.push_back({a, b, top});
    wheel.triangles.push_back({b, a, bottom});
  }
  MeshStructure w = MeshStructure::from_mesh(wheel);
  EXPECT_TRUE(w.is_position_complete(top));
  EXPECT_FALSE(w.is_position_complete(0));

  std::vector<std::uint32_t> out{42};
  cube.adjacent_triangles_into(1, 2, out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 1}));
  cube.connected_positions_into(0, out);
  std::vector<std::uint32_t> sorted = out;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::uint32_t>{1, 2, 4}));
  EXPECT_EQ(cube.vertex_index_of_triangle_at_position(0, 7), std::nullopt);
  EXPECT_EQ(cube.vertex_index_of_triangle_at_position(0, 2), 2u);
}

TEST(Structure, AdjacencyOnLongFansMatchesTheShortFanAnswer) {
  // 200 triangles on the edge 0-1, some deleted: the set-based lookup must
  // give the same triangles in the same order as the linear one.
  Mesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}};
  for (int k = 0; k < 200; ++k) {
    double a = 0.031 * k;
    m.positions.push_back({0.5, std::cos(a), std::sin(a)});
    m.triangles.push_back({0, 1, static_cast<std::uint32_t>(2 + k)});
  }
  MeshStructure s = MeshStructure::from_mesh(m);
  for (std::uint32_t t = 0; t < 200; t += 7) s.delete_triangle(t);
  std::vector<std::uint32_t> out, expect;
  for (std::uint32_t t = 0; t < 200; ++t)
    if (t % 7 != 0) expect.push_back(t);
  s.adjacent_triangles_into(0, 1, out);
  EXPECT_EQ(out, expect);
  s.adjacent_triangles_into(1, 0, out);
  EXPECT_EQ(out, expect);
  s.adjacent_triangles_into(0, 5, out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{3}));
}

// The position lists keep a few indices inside the record and move to the heap
// beyond that; around that boundary they must behave as plain lists: order
// kept through appends and removals, copies independent of their source, and
// a moved-from list left empty and usable.
TEST(Structure, PositionListsBehaveAsListsAcrossTheInlineLimit) {
  using List = IndexList<7>;
  for (std::uint32_t n : {0u, 1u, 6u, 7u, 8u, 15u, 40u}) {
    SCOPED_TRACE(n);
    List list;
    std::vector<std::uint32_t> ref;
    for (std::uint32_t i = 0; i < n; ++i) {
      list.push_back(100 + i);
      ref.push_back(100 + i);
    }
    EXPECT_TRUE(list == ref);
    if (n >= 2) {  // take out the middle one, then the first
      list.erase(list.begin() + n / 2);
      ref.erase(ref.begin() + n / 2);
      list.erase(list.begin());
      ref.erase(ref.begin());
      EXPECT_TRUE(list == ref);
    }
    List copy = list;
    copy.push_back(7);
    for (int k = 0; k < 9; ++k) copy.push_back(8);
    EXPECT_TRUE(list == ref);
    List assigned;
    assigned.push_back(1);
    assigned = copy;
    EXPECT_TRUE(assigned == static_cast<std::vector<std::uint32_t>>(copy));
    List moved = std::move(copy);
    EXPECT_TRUE(moved == static_cast<std::vector<std::uint32_t>>(assigned));
    EXPECT_TRUE(copy.empty());
    copy.push_back(3);
    EXPECT_TRUE(copy == std::vector<std::uint32_t>{3});
    moved = std::move(list);
    EXPECT_TRUE(moved == ref);
    list.clear();
    EXPECT_TRUE(list.empty());
  }
}
