/*
 * Checks mesh simplification on small meshes whose right answer is known by hand. Most tests turn
 * a Mesh into a MeshStructure and bind a Simplifier to it; the Simplifier edits that structure in
 * place, so results are read back from the structure through its live triangle count or get_mesh.
 * Tolerances and material keys are read from the Simplifier itself, and the steps for single
 * patches are also called directly. The last test covers the size check that decides whether
 * simplification runs at all.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "meshops/boolean.h"
#include "meshops/simplifier.h"
#include "test_support.h"

using namespace meshops;
using simplifier::Scratch;
using simplifier::Simplifier;
using simplifier::SimplifyOptions;

namespace {
SimplifyOptions minimal() {
  SimplifyOptions o;
  o.minimal = true;
  return o;
}
// The unit box with its top face as a fan of four triangles around (0.5, 0.5, 1).
Mesh box_with_fan_top() {
  Mesh m = testkit::box({0, 0, 0}, {1, 1, 1});
  m.triangles.erase(m.triangles.begin() + 2, m.triangles.begin() + 4);  // the top (z = 1) pair
  m.positions.push_back({0.5, 0.5, 1});
  // The box brings positions 0 to 7, so the centre just pushed has index 8.
  const std::uint32_t c = 8;
  // The rim is walked 4, 5, 7, 6 so that the fan faces outward like the pair it replaces; a
  // reversed triangle would spoil the signed volume. The count becomes 12 - 2 + 4 = 14.
  for (Tri t : std::vector<Tri>{{4, 5, c}, {5, 7, c}, {7, 6, c}, {6, 4, c}}) m.triangles.push_back(t);
  return m;
}
// Sums the signed volumes of the tetrahedra from the origin to each triangle, so it is the
// enclosed volume only for a closed mesh with consistent outward winding.
double volume(const Mesh& m) {
  double v = 0.0;
  for (const Tri& t : m.triangles) v += m.positions[t[0]].dot(m.positions[t[1]].cross(m.positions[t[2]])) / 6.0;
  return v;
}
}  // namespace

TEST(Simplifier, ClosedBoxesAndFlatFans) {
  {
    MeshStructure s = MeshStructure::from_mesh(testkit::box({0, 0, 0}, {1, 1, 1}));
    EXPECT_EQ(Simplifier(s).simplify(minimal()), 12u);
    EXPECT_EQ(s.live_triangle_count(), 12u);
  }
  {
    MeshStructure s = MeshStructure::from_mesh(box_with_fan_top());
    Simplifier simp(s);
    // The flat fan loses its centre and its four triangles become two, 14 to 12; the volume below
    // shows that the top is still closed.
    EXPECT_EQ(simp.simplify(minimal()), 12u);
    Mesh m = s.get_mesh();
    EXPECT_EQ(m.triangles.size(), 12u);
    EXPECT_NEAR(volume(m), 1.0, 1e-15);
  }
  {
    // Max passes 0 leaves everything, in minimal mode too.
    MeshStructure s = MeshStructure::from_mesh(box_with_fan_top());
    SimplifyOptions o = minimal();
    o.max_passes = 0;
    EXPECT_EQ(Simplifier(s).simplify(o), 14u);
    EXPECT_EQ(s.live_triangle_count(), 14u);
  }
  {
    // A position in the middle of one side of a flat rectangle leaves that side.
    const Mesh strip = testkit::mesh_of({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}},
                                        {{0, 1, 4}, {1, 3, 4}, {1, 2, 3}});
    MeshStructure s = MeshStructure::from_mesh(strip);
    Simplifier simp(s);
    simp.simplify(SimplifyOptions{std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt, false});
    // Position 1 lies between 0 and 2, so dropping it leaves the quad 0, 2, 3, 4, which takes two
    // triangles instead of three.
    EXPECT_EQ(simp.reduce_patch_at_vertex(1, {0, 1, 2}, Vec3{0, 0, 1}), 1u);
    EXPECT_EQ(s.live_triangle_count(), 2u);
  }
}

TEST(Simplifier, TolerancesAndTargets) {
  MeshStructure s = MeshStructure::from_mesh(testkit::box({0, 0, 0}, {1, 1, 1}));
  Simplifier simp(s);
  SimplifyOptions o;
  o.max_angle_degrees = 1.0;
  simp.simplify(o);
  // The literal is one degree in radians; the comparison is exact, so the conversion must round
  // the same way.
  EXPECT_EQ(simp.min_normal_dot, std::cos(0.017453292519943295));
  o = SimplifyOptions{};
  o.max_angle_degrees = -3.0;
  o.normal_tolerance = 0.01;
  simp.simplify(o);
  // Unit normals a distance d apart have dot product 1 - d*d/2, here 0.99995. The negative angle
  // has no say in the result.
  EXPECT_EQ(simp.min_normal_dot, 1.0 - 0.01 * 0.01 / 2.0);
  simp.simplify(SimplifyOptions{});  // the tolerance stays in force
  EXPECT_EQ(simp.normal_tolerance, 0.01);
  // Material keys by JSON text.
  Mesh m = testkit::box({0, 0, 0}, {1, 1, 1});
  m.mats = {json::Value::string("A"), json::Value::string("B"), json::Value::string("A")};
  MeshStructure t = MeshStructure::from_mesh(m);
  // Equal materials share the index of their first occurrence, so the third entry gets 0.
  EXPECT_EQ(Simplifier(t).material_keys, (std::vector<std::uint32_t>{0, 1, 0}));
}

TEST(Simplifier, AffineAttributeTest) {
  // A flat square of two triangles with materials and texture coordinates.
  Mesh m = testkit::mesh_of({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {{0, 1, 2}, {0, 2, 3}});
  json::Value tex = json::Value::object();
  tex.set("m", json::Value::string("oak"));
  tex.set("texture", json::Value::string("oak.png"));
  json::Value plain = json::Value::object();
  plain.set("m", json::Value::string("oak"));
  m.mats = {tex, plain, json::Value::string("x")};
  struct Case {
    const char* name;
    std::vector<std::uint32_t> materials;
    std::vector<Uv> uvs;
    bool affine;
  };
  const std::vector<Uv> planar = {{2, 0}, {3, 0}, {3, 2}, {2, 2}};  // U = 0.5 x + 2, V = y
  // The seam case moves the last corner to U = 2.5 where the map gives 2. Material 1 has no
  // texture, so its scattered coordinates don't matter. The table holds three materials, so 7 and
  // 8 lie beyond it and only their indices can be compared.
  const Case cases[] = {
      {"planar map", {0, 0, 0, 0}, planar, true},
      {"seam", {0, 0, 0, 0}, {{2, 0}, {3, 0}, {3, 2}, {2.5f, 2}}, false},
      {"two materials", {0, 0, 0, 1}, planar, false},
      {"untextured", {1, 1, 1, 1}, {{0, 0}, {9, 9}, {1, 7}, {3, 3}}, true},
      {"beyond the table, same index", {7, 7, 7, 7}, planar, true},
      {"beyond the table, different indices", {7, 7, 7, 8}, planar, false},
  };
  for (const Case& c : cases) {
    Mesh x = m;
    x.materials = c.materials;
    x.uvs = c.uvs;
    MeshStructure s = MeshStructure::from_mesh(x);
    Simplifier simp(s);
    Scratch scratch;
    EXPECT_EQ(simp.patch_attributes_affine({0, 1}, scratch), c.affine) << c.name;
    // An empty patch passes, even with a scratch that the call before has just used.
    EXPECT_TRUE(simp.patch_attributes_affine({}, scratch));
  }
}

TEST(Simplifier, ExplosionCheckThresholds) {
  Mesh big = testkit::sphere({0, 0, 0}, 1, 20, 6);  // 200 triangles
  ASSERT_EQ(big.triangles.size(), 200u);
  EXPECT_FALSE(boolean::simplify_if_exploded(big, 0).has_value());
  Mesh bigger = testkit::concat(big, testkit::tetrahedron());
  // The tetrahedron brings the count above 200, and the cut leaves 201, one more than the size
  // refused above.
  bigger.triangles.resize(201);
  // 201/182 is about 1.104 and 201/183 about 1.098, so the growth limit lies between these ratios.
  EXPECT_TRUE(boolean::simplify_if_exploded(bigger, 182).has_value());
  EXPECT_FALSE(boolean::simplify_if_exploded(bigger, 183).has_value());
}
