/*
 * Exercises union, intersection and subtraction mostly end to end: operands are framed as a
 * request, passed to handle_bytes, and the answer is decoded and measured. Box tests compare
 * volume, area, shell count and topology with values worked out by hand, while random solids are
 * checked through identities between the three results. Nearly all results must also be closed and
 * face outwards, judged on exactly equal points. Other tests call the steps behind the service
 * directly, or compare raw answer bytes across thread counts and request spellings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "meshops/boolean.h"
#include "meshops/classifier.h"
#include "meshops/parallel.h"
#include "meshops/service.h"
#include "test_support.h"

using namespace meshops;
using testkit::box;

namespace {

const double kPi = 3.14159265358979323846;

// The single mesh of a boolean answer.
Mesh answer(const std::string& header, const std::vector<Mesh>& operands) {
  // Takes the full service path, so the wire format is tested along with the geometry. If the
  // answer holds no mesh, the failure is recorded and an empty mesh is returned, which lets the
  // caller's own checks still run.
  std::vector<std::uint8_t> req = testkit::frame(header, operands);
  ServiceResult r = handle_bytes(req.data(), req.size());
  EXPECT_TRUE(r.ok) << r.error;
  wire::DecodedMeshes d = wire::decode_meshes(r.bytes.data(), r.bytes.size());
  EXPECT_FALSE(d.error.has_value());
  EXPECT_EQ(d.meshes.size(), 1u);
  return d.meshes.empty() ? Mesh{} : d.meshes.front();
}

// Keeps the answer undecoded for tests that demand identical bytes, which also covers vertex
// order, triangle order and the material table.
std::vector<std::uint8_t> answer_bytes(const std::string& header, const std::vector<Mesh>& operands) {
  std::vector<std::uint8_t> req = testkit::frame(header, operands);
  return handle_bytes(req.data(), req.size()).bytes;
}

std::string op_header(const char* op) { return std::string("{\"op\":\"") + op + "\"}"; }

// Sums the signed volumes of the tetrahedra between each triangle and the origin. For a closed
// mesh the parts outside the solid cancel, so the position of the origin does not matter. The sign
// is positive when the triangles face outwards, which closed_and_outward relies on.
double volume(const Mesh& m) {
  double v = 0.0;
  for (const Tri& t : m.triangles) {
    const Vec3 &a = m.positions[t[0]], &b = m.positions[t[1]], &c = m.positions[t[2]];
    v += a.dot(b.cross(c)) / 6.0;
  }
  return v;
}

double area(const Mesh& m) {
  double s = 0.0;
  for (const Tri& t : m.triangles) {
    const Vec3 &a = m.positions[t[0]], &b = m.positions[t[1]], &c = m.positions[t[2]];
    s += (b - a).cross(c - a).length() / 2.0;
  }
  return s;
}

// Points numbered by exact equality.
std::vector<std::uint32_t> point_ids(const Mesh& m) {
  // Ids are given in order of first appearance. An equal point keeps the id it already has,
  // because emplace does not overwrite: points P, Q, P give 0, 1, 0. There is no tolerance, so
  // points that differ in the last bit get different ids.
  std::map<std::tuple<double, double, double>, std::uint32_t> ids;
  std::vector<std::uint32_t> out;
  for (const Vec3& p : m.positions) out.push_back(ids.emplace(std::make_tuple(p.x, p.y, p.z), ids.size()).first->second);
  return out;
}

// Directed edges between points numbered by exact equality that do not meet
// exactly one edge running the other way (T-junctions, holes, edges of more
// than two triangles, triangles with two corners on one point), as text; empty
// when every edge is met once.
std::string unpaired_edges(const Mesh& m) {
  // Working on point ids instead of vertex indices lets a mesh whose triangles share no vertices
  // still count as closed, as long as its corners coincide exactly.
  const std::vector<std::uint32_t> id = point_ids(m);
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> count;
  for (const Tri& t : m.triangles)
    for (int k = 0; k < 3; ++k) ++count[{id[t[k]], id[t[(k + 1) % 3]]}];
  std::size_t bad = 0;
  std::string first;
  for (const auto& [e, n] : count) {
    const auto back = count.find({e.second, e.first});
    // Both directions must occur exactly once. If 0->1 occurs twice and 1->0 once, both entries
    // are bad: the first for its own count, the second for the count of its partner. An edge from
    // a point to itself is bad in any case.
    if (e.first != e.second && n == 1 && back != count.end() && back->second == 1) continue;
    if (bad++ == 0) {
      // Any vertex with this id has the wanted coordinates, so the first one found will do. The
      // search cannot fail, since the edge was built from these ids.
      const Vec3 &a = m.positions[std::find(id.begin(), id.end(), e.first) - id.begin()],
                 &b = m.positions[std::find(id.begin(), id.end(), e.second) - id.begin()];
      first = " first (" + std::to_string(a.x) + " " + std::to_string(a.y) + " " + std::to_string(a.z) + ") -> (" +
              std::to_string(b.x) + " " + std::to_string(b.y) + " " + std::to_string(b.z) + ")";
    }
  }
  return bad ? std::to_string(bad) + " unpaired directed edges" + first : std::string();
}

// Closed (every directed edge met by exactly one reverse edge), consistently
// oriented and facing outwards.
::testing::AssertionResult closed_and_outward(const Mesh& m) {
  // An empty result is a valid answer, for example for the intersection of disjoint boxes, and has
  // no volume to test.
  if (m.triangles.empty()) return ::testing::AssertionSuccess();
  // The exact test comes before the classifier, because from_mesh welds nearby points and could
  // close a hairline crack that this test is meant to catch.
  if (std::string open = unpaired_edges(m); !open.empty()) return ::testing::AssertionFailure() << open;
  MeshClassification c = classify_mesh(MeshStructure::from_mesh(m), false);
  if (c.watertight_class == WatertightClass::NonWatertight)
    return ::testing::AssertionFailure() << "not watertight, " << c.boundary_edge_count << " boundary edges";
  if (!c.is_orientable) return ::testing::AssertionFailure() << "not consistently oriented";
  // Written as a negation so that a NaN volume fails too.
  if (!(volume(m) > 0.0)) return ::testing::AssertionFailure() << "volume " << volume(m);
  return ::testing::AssertionSuccess();
}

// Shells: triangles joined across shared points.
std::size_t shells(const Mesh& m) {
  // Union-find over vertices. Vertices on the same point are joined first, then the corners of
  // each triangle, so two parts that touch in a single point count as one shell.
  std::vector<std::uint32_t> id = point_ids(m);
  std::vector<std::uint32_t> parent(m.positions.size());
  for (std::uint32_t i = 0; i < parent.size(); ++i) parent[i] = i;
  // Follows parents to the root and shortens the path on the way, which keeps later lookups short.
  auto find = [&](std::uint32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  std::map<std::uint32_t, std::uint32_t> first_vertex;
  for (std::uint32_t v = 0; v < id.size(); ++v) {
    auto [it, fresh] = first_vertex.emplace(id[v], v);
    if (!fresh) parent[find(v)] = find(it->second);
  }
  for (const Tri& t : m.triangles) {
    parent[find(t[1])] = find(t[0]);
    parent[find(t[2])] = find(t[0]);
  }
  std::vector<std::uint32_t> roots;
  // Roots are collected from triangles, not vertices, so points that no triangle uses do not count
  // as shells.
  for (const Tri& t : m.triangles) roots.push_back(find(t[0]));
  std::sort(roots.begin(), roots.end());
  return static_cast<std::size_t>(std::unique(roots.begin(), roots.end()) - roots.begin());
}

}  // namespace

TEST(BooleanService, UnitCubesByClosedForm) {
  const Mesh a = box({0, 0, 0}, {1, 1, 1});
  struct Case {
    const char* name;
    Mesh b;
    const char* op;
    double volume, area;
    std::size_t shells;
  };
  // The offset cubes overlap in a cube of side 0.5, volume 0.125, so the union has 2 - 0.125 =
  // 1.875. Union and intersection areas together make up the 12 of both cubes: 10.5 + 1.5.
  // Subtracting the inner cube leaves a cavity whose wall is a second shell, so its area is added:
  // 6 + 1.5 = 7.5.
  const Case cases[] = {
      {"offset", box({0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}), "union", 1.875, 10.5, 1},
      {"offset", box({0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}), "intersect", 0.125, 1.5, 1},
      {"offset", box({0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}), "subtract", 0.875, 6.0, 1},
      {"inside", box({0.25, 0.25, 0.25}, {0.75, 0.75, 0.75}), "union", 1.0, 6.0, 1},
      {"inside", box({0.25, 0.25, 0.25}, {0.75, 0.75, 0.75}), "intersect", 0.125, 1.5, 1},
      {"inside", box({0.25, 0.25, 0.25}, {0.75, 0.75, 0.75}), "subtract", 0.875, 7.5, 2},
      {"disjoint", box({3, 0, 0}, {4, 1, 1}), "union", 2.0, 12.0, 2},
      {"disjoint", box({3, 0, 0}, {4, 1, 1}), "intersect", 0.0, 0.0, 0},
      {"disjoint", box({3, 0, 0}, {4, 1, 1}), "subtract", 1.0, 6.0, 1},
  };
  for (const Case& c : cases) {
    Mesh r = answer(op_header(c.op), {a, c.b});
    EXPECT_NEAR(volume(r), c.volume, 1e-12) << c.name << " " << c.op;
    EXPECT_NEAR(area(r), c.area, 1e-12) << c.name << " " << c.op;
    EXPECT_EQ(shells(r), c.shells) << c.name << " " << c.op;
    EXPECT_TRUE(closed_and_outward(r)) << c.name << " " << c.op;
  }
}

namespace {

// Uniform doubles in [0, 1) from the raw generator, the same on every platform.
struct Rng {
  std::mt19937_64 g;
  explicit Rng(std::uint64_t seed) : g(seed) {}
  // Keeps the top 53 bits, the precision of a double, and scales them by 2^-53. The conversion is
  // exact and the largest result is still below 1. The standard distributions are not specified
  // bit for bit, so they could give other meshes elsewhere.
  double next() { return static_cast<double>(g() >> 11) * 0x1p-53; }
  double in(double lo, double hi) { return lo + (hi - lo) * next(); }
};

// Starts from the 12 corners and 20 faces of an icosahedron pushed onto the unit sphere. Each
// round splits every face into four, so the count is 20 * 4^s: 320 faces after two rounds and 5120
// after four.
Mesh icosphere(int subdivisions) {
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<Vec3> p = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                         {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  std::vector<Tri> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                        {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                        {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  for (Vec3& q : p) q = q / q.length();
  for (int s = 0; s < subdivisions; ++s) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> mid;
    auto midpoint = [&](std::uint32_t a, std::uint32_t b) {
      // The two triangles on an edge name its ends in opposite order. Sorting them gives both the
      // same key and so the same midpoint vertex; without that the sphere would carry a second
      // copy of each midpoint.
      auto key = std::minmax(a, b);
      auto it = mid.find(key);
      if (it != mid.end()) return it->second;
      Vec3 m = (p[a] + p[b]) * 0.5;
      p.push_back(m / m.length());
      return mid[key] = static_cast<std::uint32_t>(p.size() - 1);
    };
    std::vector<Tri> g;
    for (const Tri& x : f) {
      // Three corner triangles and the middle one, all in the winding of the parent, so the
      // surface keeps facing outwards.
      std::uint32_t ab = midpoint(x[0], x[1]), bc = midpoint(x[1], x[2]), ca = midpoint(x[2], x[0]);
      g.push_back({x[0], ab, ca});
      g.push_back({x[1], bc, ab});
      g.push_back({x[2], ca, bc});
      g.push_back({ab, bc, ca});
    }
    f = std::move(g);
  }
  return testkit::mesh_of(p, f);
}

// Radius 1, height 2, centred on the origin along z.
Mesh cylinder(int sides) {
  // Bottom and top points alternate: side i has its bottom point at 2 * i and its top point at 2 *
  // i + 1. The two cap centres follow after all of them.
  std::vector<Vec3> p;
  for (int i = 0; i < sides; ++i) {
    double a = 2 * kPi * i / sides;
    p.push_back({std::cos(a), std::sin(a), -1});
    p.push_back({std::cos(a), std::sin(a), 1});
  }
  const std::uint32_t bottom = static_cast<std::uint32_t>(p.size()), top = bottom + 1;
  p.push_back({0, 0, -1});
  p.push_back({0, 0, 1});
  std::vector<Tri> t;
  for (int i = 0; i < sides; ++i) {
    // The modulo leads the last side back to the first points, which closes the wall without
    // repeated vertices. Each side adds two wall triangles and one on each cap, 4 * sides in
    // total.
    std::uint32_t b0 = 2 * i, t0 = b0 + 1, b1 = 2 * ((i + 1) % sides), t1 = b1 + 1;
    t.push_back({b0, b1, t1});
    t.push_back({b0, t1, t0});
    // The bottom cap runs against the direction of the top cap so that it faces down.
    t.push_back({bottom, b1, b0});
    t.push_back({top, t0, t1});
  }
  return testkit::mesh_of(p, t);
}

Mesh torus(double major, double minor, int ring, int tube) {
  std::vector<Vec3> p;
  for (int i = 0; i < ring; ++i)
    for (int j = 0; j < tube; ++j) {
      double u = 2 * kPi * i / ring, v = 2 * kPi * j / tube;
      double r = major + minor * std::cos(v);
      p.push_back({r * std::cos(u), r * std::sin(u), minor * std::sin(v)});
    }
  // Both indices wrap, so the last row joins the first in each direction and the surface has no
  // seam. The result has ring * tube vertices and twice as many triangles: 576 for a 24 by 12
  // torus.
  auto at = [&](int i, int j) { return static_cast<std::uint32_t>((i % ring) * tube + (j % tube)); };
  std::vector<Tri> t;
  for (int i = 0; i < ring; ++i)
    for (int j = 0; j < tube; ++j) {
      t.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      t.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return testkit::mesh_of(p, t);
}

// A random rotation, scale in [0.8, 1.2] and shift within 0.6 of the origin.
Mesh transformed(Mesh m, Rng& rng) {
  // The order of the draws is part of the test data. Braced lists are evaluated from left to
  // right, which plain function arguments are not, so the same seed gives the same placement with
  // each compiler.
  Vec3 axis{rng.in(-1, 1), rng.in(-1, 1), rng.in(-1, 1)};
  axis = axis / axis.length();
  const double angle = rng.in(0, 2 * kPi), scale = rng.in(0.8, 1.2);
  const Vec3 shift{rng.in(-0.6, 0.6), rng.in(-0.6, 0.6), rng.in(-0.6, 0.6)};
  const double c = std::cos(angle), s = std::sin(angle);
  for (Vec3& p : m.positions) {
    // Rodrigues' rotation formula, which needs the axis at unit length. The scale that follows is
    // positive, so the triangles still face outwards.
    Vec3 r = p * c + axis.cross(p) * s + axis * (axis.dot(p) * (1 - c));
    p = r * scale + shift;
  }
  return m;
}

std::vector<std::pair<Mesh, Mesh>> random_pairs() {
  // A new generator with a fixed seed per call, so each test that asks for pairs gets the same
  // nine: three shapes against three.
  Rng rng(20261216);
  const Mesh shapes[] = {icosphere(2), cylinder(24), torus(1.0, 0.4, 24, 12)};
  std::vector<std::pair<Mesh, Mesh>> pairs;
  for (const Mesh& x : shapes)
    for (const Mesh& y : shapes) {
      // Two separate statements fix which operand draws first from the shared generator.
      Mesh a = transformed(x, rng);
      Mesh b = transformed(y, rng);
      pairs.emplace_back(std::move(a), std::move(b));
    }
  return pairs;
}

}  // namespace

// Nothing is known in closed form here, so the results check each other: union plus intersection
// must equal A plus B, and A minus B must equal A less the intersection. Tolerances grow with the
// size of the operands.
TEST(BooleanService, VolumeIdentitiesOnRandomSolids) {
  for (const auto& [a, b] : random_pairs()) {
    const double va = volume(a), vb = volume(b);
    const Mesh u = answer(op_header("union"), {a, b});
    const Mesh i = answer(op_header("intersect"), {a, b});
    const Mesh d = answer(op_header("subtract"), {a, b});
    EXPECT_TRUE(closed_and_outward(u));
    EXPECT_TRUE(closed_and_outward(i));
    EXPECT_TRUE(closed_and_outward(d));
    const double scale = va + vb;
    EXPECT_NEAR(volume(u) + volume(i), va + vb, 1e-9 * scale);
    EXPECT_NEAR(volume(d), va - volume(i), 1e-9 * scale);
    // Proves that the pair really overlaps; for disjoint solids the identities above would hold
    // without any cutting.
    EXPECT_GT(volume(i), 0.0);
  }
}

TEST(BooleanService, StrictlyClosedOnRandomSolids) {
  // Pairs of randomly placed solids of every kind with each other, at two
  // resolutions each: every answer has each directed edge met by exactly one
  // reverse edge between equal points (no T-junctions), and the volumes add up.
  Rng rng(20261217);
  // Eight shapes against eight, each pair placed twice, make 128 pairs and three requests for
  // each.
  const Mesh shapes[] = {icosphere(1),
                         icosphere(2),
                         testkit::sphere({0, 0, 0}, 1, 24, 12),
                         testkit::sphere({0, 0, 0}, 1, 40, 20),
                         cylinder(16),
                         cylinder(40),
                         torus(1.0, 0.4, 24, 12),
                         torus(0.9, 0.3, 36, 16)};
  for (const Mesh& x : shapes)
    for (const Mesh& y : shapes)
      for (int repeat = 0; repeat < 2; ++repeat) {
        const Mesh a = transformed(x, rng), b = transformed(y, rng);
        const Mesh u = answer(op_header("union"), {a, b});
        const Mesh i = answer(op_header("intersect"), {a, b});
        const Mesh d = answer(op_header("subtract"), {a, b});
        // The loop variables are references into the array, so subtracting its start gives the
        // index of the shape for the failure message.
        const std::string pair = std::to_string(&x - shapes) + " with " + std::to_string(&y - shapes);
        EXPECT_TRUE(closed_and_outward(u)) << "union of " << pair;
        EXPECT_TRUE(closed_and_outward(i)) << "intersection of " << pair;
        EXPECT_TRUE(closed_and_outward(d)) << "difference of " << pair;
        const double va = volume(a), vb = volume(b), scale = va + vb;
        EXPECT_NEAR(volume(u) + volume(i), va + vb, 1e-9 * scale) << pair;
        EXPECT_NEAR(volume(d), va - volume(i), 1e-9 * scale) << pair;
      }
}

TEST(BooleanService, FoldEqualsTheSequentialSteps) {
  Mesh ball = icosphere(2);
  // Shrinks the sphere to radius 0.5 and centres it near the shared region of the two boxes, so
  // the third operand cuts the result of the first two.
  for (Vec3& p : ball.positions) p = p * 0.5 + Vec3{0.8, 0.7, 0.6};
  const std::vector<Mesh> m = {box({0, 0, 0}, {1, 1, 1}), box({0.5, 0.3, 0.2}, {1.5, 1.3, 1.2}), ball};
  for (const char* op : {"union", "subtract", "intersect"}) {
    const boolean::BooleanOptions o;
    auto step = [&](const Mesh& x, const Mesh& y) {
      return std::string(op) == "union"      ? boolean::union2(x, y, o)
             : std::string(op) == "subtract" ? boolean::subtract2(x, y, o)
                                             : boolean::intersect2(x, y, o);
    };
    // Each step is followed by the explosion check, the last by the clean-up.
    auto checked = [&](const Mesh& x, const Mesh& y) {
      // The triangle count of both inputs is what the result is measured against. An empty return
      // means the step result is kept as it is.
      const std::uint64_t n = x.triangles.size() + y.triangles.size();
      Mesh r = step(x, y);
      if (std::optional<Mesh> smaller = boolean::simplify_if_exploded(r, n)) return *smaller;
      return r;
    };
    // Folds from the left, which matters for subtraction: (m0 - m1) - m2.
    const Mesh folded = checked(checked(m[0], m[1]), m[2]);
    ASSERT_FALSE(folded.triangles.empty()) << op;
    // The assertion above has to come first, because the clean-up returns no mesh for an input
    // without triangles and the dereference would be undefined.
    const Mesh sequential = *boolean::cleanup_csg_result(folded);
    EXPECT_EQ(answer_bytes(op_header(op), m), wire::encode_meshes({sequential})) << op;
  }
}

TEST(BooleanService, EmptyAndSingleOperands) {
  for (const char* op : {"union", "subtract", "intersect"}) {
    // An empty mesh is 30 bytes: 12 for the frame start, 16 for the flags and counts, and 2 for
    // the empty material table "[]".
    EXPECT_EQ(answer_bytes(op_header(op), {}).size(), 30u) << op;
    // A single operand answers its cleaned copy; one without triangles comes back as it is.
    const Mesh cube = box({0, 0, 0}, {1, 1, 1});
    const Mesh one = answer(op_header(op), {cube});
    EXPECT_EQ(one.triangles.size(), 12u);
    EXPECT_NEAR(volume(one), 1.0, 1e-15);
    Mesh points = testkit::mesh_of({{1, 2, 3}, {4, 5, 6}}, {});
    // The table entry shows that the points-only operand comes back byte for byte, including its
    // materials.
    points.mats = {json::Value::string("x")};
    EXPECT_EQ(answer_bytes(op_header(op), {points}), wire::encode_meshes({points})) << op;
  }
  // Against an operand without triangles: union and subtraction keep the
  // cube whole, intersection keeps nothing, subtracting from it keeps nothing.
  const Mesh cube = box({0, 0, 0}, {1, 1, 1}), nothing = testkit::mesh_of({{0.5, 0.5, 0.5}}, {});
  EXPECT_NEAR(volume(answer(op_header("union"), {cube, nothing})), 1.0, 1e-15);
  EXPECT_NEAR(volume(answer(op_header("union"), {nothing, cube})), 1.0, 1e-15);
  EXPECT_NEAR(volume(answer(op_header("subtract"), {cube, nothing})), 1.0, 1e-15);
  EXPECT_TRUE(answer(op_header("subtract"), {nothing, cube}).triangles.empty());
  EXPECT_TRUE(answer(op_header("intersect"), {cube, nothing}).triangles.empty());
}

TEST(BooleanService, SameAnswerOnEveryPoolSize) {
  // Large enough that face clipping runs on the pool.
  Rng rng(99);
  const Mesh a = transformed(icosphere(4), rng), b = transformed(torus(1.0, 0.4, 64, 32), rng);
  // Three answers for each thread count, in the order union, subtract, intersect. Entry i is
  // therefore compared with entry i % 3 from the single-thread run.
  std::vector<std::vector<std::uint8_t>> answers;
  for (std::size_t threads : {1, 2, 8}) {
    // Declared inside the loop so that one limit ends before the next is set.
    par::ThreadLimit limit(threads);
    for (const char* op : {"union", "subtract", "intersect"}) answers.push_back(answer_bytes(op_header(op), {a, b}));
  }
  for (std::size_t i = 3; i < answers.size(); ++i) EXPECT_EQ(answers[i], answers[i % 3]) << i;
  // Work is now cut into the smallest pieces, which must not change the bytes either. This setting
  // is not tied to a scope as the thread limit is, so it is set back to 0 at the end for the tests
  // that follow.
  par::set_default_grain(1);
  EXPECT_EQ(answer_bytes(op_header("union"), {a, b}), answers[0]);
  par::set_default_grain(0);
}

namespace {
// All corners share the same attributes, so each expected value below can be traced to one piece.
clip::Fragment piece(std::vector<Vec3> points, std::uint32_t material = 0, std::optional<Vec3> normal = std::nullopt,
                     std::optional<Uv> uv = std::nullopt) {
  clip::Fragment f;
  for (const Vec3& p : points) f.vertices.push_back({p, material, normal, uv});
  return f;
}
std::vector<json::Value> table(std::initializer_list<const char*> names) {
  std::vector<json::Value> t;
  for (const char* n : names) {
    json::Value o = json::Value::object();
    o.set("m", json::Value::string(n));
    t.push_back(o);
  }
  return t;
}
}  // namespace

TEST(FragmentAssembly, SoupOfPiecesWithTheAttributesAskedFor) {
  // Nothing to assemble: empty lists for the switches that ask for them.
  Mesh none = boolean::fragments_to_mesh(table({"red", "blue"}), {}, true, false, true);
  EXPECT_TRUE(none.triangles.empty() && none.positions.empty());
  EXPECT_EQ(none.mats.size(), 2u);
  EXPECT_TRUE(none.materials && none.materials->empty() && none.normals && none.uvs);

  std::vector<clip::Fragment> pieces;
  // Four corners, but only the first three become a triangle; the point (5, 5, 5) appears nowhere
  // in the result. That is why this piece adds three vertices of material 1 and the total is 9,
  // not 12.
  pieces.push_back(piece({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, 1, Vec3{0, 0, 1}, Uv{0.5f, 0.25f}));
  pieces.push_back(piece({{0, 0, 0}, {1, 0, 0}}));                  // too few corners: nothing
  pieces.push_back(piece({{1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, 0));     // no normal, no uv: the face's, (0, 0)
  pieces.push_back(piece({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 0));     // a sliver: the zero normal
  Mesh m = boolean::fragments_to_mesh(table({"red", "blue"}), pieces, true, false, true);
  ASSERT_EQ(m.triangles.size(), 3u);
  EXPECT_EQ(m.positions.size(), 9u);  // never shared
  EXPECT_EQ(m.triangles[1], (Tri{3, 4, 5}));
  EXPECT_EQ(m.positions[1], m.positions[3]);
  EXPECT_EQ(*m.materials, (std::vector<std::uint32_t>{1, 1, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ((*m.normals)[0], (Vec3{0, 0, 1}));
  // The corner order (1, 0, 0), (0, 1, 0), (1, 1, 0) runs clockwise seen from above: (-1, 1, 0) x
  // (0, 1, 0) gives z = -1.
  EXPECT_EQ((*m.normals)[3], (Vec3{0, 0, -1}));
  EXPECT_EQ((*m.normals)[6], (Vec3{0, 0, 0}));
  EXPECT_EQ((*m.uvs)[2], (Uv{0.5f, 0.25f}));
  EXPECT_EQ((*m.uvs)[4], (Uv{0.0f, 0.0f}));

  // Without per-vertex materials in either operand the table is cut to its first entry.
  Mesh single = boolean::fragments_to_mesh(table({"red", "blue"}), pieces, false, true, false);
  EXPECT_EQ(single.mats.size(), 1u);
  EXPECT_FALSE(single.materials || single.normals || single.uvs);
}

TEST(ResultCleanup, WeldsAndRemovesDegenerateAndRepeatedTriangles) {
  EXPECT_FALSE(boolean::cleanup_csg_result(testkit::mesh_of({{1, 2, 3}}, {})).has_value());
  // A soup cube with one triangle repeated and one repeated reversed.
  Mesh soup;
  const Mesh cube = box({0, 0, 0}, {1, 1, 1});
  // Gives each corner a vertex of its own, 36 in all, as fragments_to_mesh does. The clean-up
  // therefore has to weld before it can recognise repeated triangles.
  for (const Tri& t : cube.triangles) {
    const std::uint32_t base = static_cast<std::uint32_t>(soup.positions.size());
    for (std::uint32_t i : t) soup.positions.push_back(cube.positions[i]);
    soup.triangles.push_back({base, base + 1, base + 2});
  }
  soup.triangles.push_back(soup.triangles[0]);
  // The same triangle as number 1, started at another corner. It must be recognised as a repeat
  // although its first index differs, so 15 triangles become 13.
  soup.triangles.push_back({soup.triangles[1][1], soup.triangles[1][2], soup.triangles[1][0]});
  soup.triangles.push_back({soup.triangles[2][0], soup.triangles[2][2], soup.triangles[2][1]});
  std::optional<Mesh> clean = boolean::cleanup_csg_result(soup);
  ASSERT_TRUE(clean.has_value());
  EXPECT_EQ(clean->triangles.size(), 13u);  // the reversed copy stays
  // Corners keep vertices of their own, welded onto 8 points.
  std::vector<std::uint32_t> ids = point_ids(*clean);
  EXPECT_EQ(*std::max_element(ids.begin(), ids.end()), 7u);
}

TEST(BooleanService, CubesSharingFacePlanes) {
  // Faces on one plane are decided by the clipper's coplanar rule.
  const Mesh a = box({0, 0, 0}, {1, 1, 1});
  struct Case {
    const char* name;
    Mesh a, b;
    const char* op;
    double volume, area;
  };
  // The flush pocket loses 0.25 of the top and gains a floor of 0.25 and four walls of 0.5 * 0.5,
  // so its area is 6 + 1 = 7. The through hole loses 0.25 on two faces and gains four walls of 0.5
  // * 1: 6 - 0.5 + 2 = 7.5.
  const Case cases[] = {
      {"face contact", a, box({1, 0, 0}, {2, 1, 1}), "union", 2.0, 10.0},
      {"face contact", a, box({1, 0, 0}, {2, 1, 1}), "subtract", 1.0, 6.0},
      {"corner cube", box({0, 0, 0}, {2, 2, 2}), a, "union", 8.0, 24.0},
      {"corner cube", box({0, 0, 0}, {2, 2, 2}), a, "intersect", 1.0, 6.0},
      {"corner cube", box({0, 0, 0}, {2, 2, 2}), a, "subtract", 7.0, 24.0},
      {"flush pocket", a, box({0.25, 0.25, 0.5}, {0.75, 0.75, 1}), "union", 1.0, 6.0},
      {"flush pocket", a, box({0.25, 0.25, 0.5}, {0.75, 0.75, 1}), "intersect", 0.125, 1.5},
      {"flush pocket", a, box({0.25, 0.25, 0.5}, {0.75, 0.75, 1}), "subtract", 0.875, 7.0},
      {"through hole", a, box({0.25, 0.25, 0}, {0.75, 0.75, 1}), "subtract", 0.75, 7.5},
      {"identical", a, a, "union", 1.0, 6.0},
      {"identical", a, a, "intersect", 1.0, 6.0},
  };
  // Runs each case with the default handling of shared planes and with "implicit"; both must give
  // the same solid.
  for (const char* ph : {"", ",\"ph\":\"implicit\""})
    for (const Case& c : cases) {
      const Mesh r = answer(std::string("{\"op\":\"") + c.op + "\"" + ph + "}", {c.a, c.b});
      EXPECT_NEAR(volume(r), c.volume, 1e-12) << c.name << " " << c.op << ph;
      EXPECT_NEAR(area(r), c.area, 1e-12) << c.name << " " << c.op << ph;
      EXPECT_TRUE(closed_and_outward(r)) << c.name << " " << c.op << ph;
    }
  EXPECT_TRUE(answer(op_header("subtract"), {a, a}).triangles.empty());
  // Ten cubes along x, half a cube apart.
  std::vector<Mesh> row;
  for (int i = 0; i < 10; ++i) row.push_back(box({0.5 * i, 0, 0}, {0.5 * i + 1, 1, 1}));
  // The last cube ends at 4.5 + 1 = 5.5, so the row is a bar of volume 5.5 and area 2 + 4 * 5.5 =
  // 24. Each step cuts against faces left by the one before.
  const Mesh r = answer(op_header("union"), row);
  EXPECT_NEAR(volume(r), 5.5, 1e-12);
  EXPECT_NEAR(area(r), 24.0, 1e-12);
  EXPECT_TRUE(closed_and_outward(r));
}

TEST(BooleanService, MaterialsWhereFacesShareAPlane) {
  auto painted = [](Mesh m, const char* name) {
    json::Value o = json::Value::object();
    o.set("m", json::Value::string(name));
    m.mats = {o};
    m.materials = std::vector<std::uint32_t>(m.positions.size(), 0);
    return m;
  };
  // Reads the material at the first corner of each triangle, which stands for the whole triangle
  // here because each input has a single material.
  auto area_of = [](const Mesh& m, std::uint32_t material) {
    double s = 0.0;
    for (const Tri& t : m.triangles)
      if ((*m.materials)[t[0]] == material)
        s += (m.positions[t[1]] - m.positions[t[0]]).cross(m.positions[t[2]] - m.positions[t[0]]).length() / 2.0;
    return s;
  };
  const Mesh big = painted(box({0, 0, 0}, {2, 2, 2}), "red"), corner = painted(box({0, 0, 0}, {1, 1, 1}), "blue");
  // Union keeps the right operand's piece where both face the same way.
  Mesh u = answer(op_header("union"), {big, corner});
  // The left operand's entry comes first in the merged table, so red is index 0 and blue is index
  // 1 from here on.
  ASSERT_EQ(u.mats.size(), 2u);
  // The large cube has an outer area of 24. Three unit faces of the corner cube lie on it and keep
  // the right operand's colour, which leaves 21 for red.
  EXPECT_NEAR(area_of(u, 1), 3.0, 1e-12);
  EXPECT_NEAR(area_of(u, 0), 21.0, 1e-12);
  // Subtracting a neighbour that touches the face x = 1 leaves its turned piece there.
  const Mesh left = painted(box({0, 0, 0}, {1, 1, 1}), "red"), right = painted(box({1, 0, 0}, {2, 1, 1}), "blue");
  Mesh d = answer(op_header("subtract"), {left, right});
  EXPECT_NEAR(volume(d), 1.0, 1e-12);
  EXPECT_NEAR(area_of(d, 1), 1.0, 1e-12);
  EXPECT_NEAR(area_of(d, 0), 5.0, 1e-12);
}

namespace {

// Starts with a comma because it is spliced in after the "op" member, before the closing brace.
const std::string kAuto = ",\"ph\":\"auto\"";

// V - E + F of the surface, points welded by exact equality.
long euler_characteristic(const Mesh& m) {
  // A box gives 8 - 18 + 12 = 2, and a closed surface with one hole through it gives 0. Edges are
  // stored with the lower id first, so the two directions of an edge count once.
  const std::vector<std::uint32_t> id = point_ids(m);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (const Tri& t : m.triangles)
    for (int k = 0; k < 3; ++k) edges.push_back(std::minmax(id[t[k]], id[t[(k + 1) % 3]]));
  std::sort(edges.begin(), edges.end());
  const long e = std::unique(edges.begin(), edges.end()) - edges.begin();
  // Points are counted through the triangles, so vertices that no triangle uses do not raise the
  // result.
  std::vector<std::uint32_t> used;
  for (const Tri& t : m.triangles)
    for (std::uint32_t v : t) used.push_back(id[v]);
  std::sort(used.begin(), used.end());
  const long v = std::unique(used.begin(), used.end()) - used.begin();
  return v - e + static_cast<long>(m.triangles.size());
}

// Area of the triangles lying on the plane x = at.
double area_on_plane_x(const Mesh& m, double at) {
  double s = 0.0;
  for (const Tri& t : m.triangles) {
    const Vec3 &a = m.positions[t[0]], &b = m.positions[t[1]], &c = m.positions[t[2]];
    // Compared exactly, without a tolerance. The boxes tested with this have planes at multiples
    // of 0.5, which doubles hold exactly.
    if (a.x == at && b.x == at && c.x == at) s += (b - a).cross(c - a).length() / 2.0;
  }
  return s;
}

Mesh rotated45(Mesh m) {
  // Turns the mesh about the z axis. Volume and area stay the same, but the contact plane is no
  // longer aligned with an axis and its coordinates are rounded.
  const double r = 1 / std::sqrt(2.0);
  for (Vec3& p : m.positions) p = {(p.x - p.y) * r, (p.x + p.y) * r, p.z};
  return m;
}

}  // namespace

TEST(BooleanService, SharedPlanesResolvedInTheirPlane) {
  const Mesh a = box({0, 0, 0}, {1, 1, 1});
  struct Case {
    const char* name;
    Mesh a, b;
    const char* op;
    double volume, area;
    long euler;  // 2 for a sphere-like shell, 0 for one with a hole through it
  };
  // Volume and area alone would not notice a wrong connection, so the Euler number is given too.
  // For empty results it is not checked and the 0 is only a filler.
  const Case cases[] = {
      {"face contact", a, box({1, 0, 0}, {2, 1, 1}), "union", 2.0, 10.0, 2},
      {"face contact", a, box({1, 0, 0}, {2, 1, 1}), "subtract", 1.0, 6.0, 2},
      {"face contact", a, box({1, 0, 0}, {2, 1, 1}), "intersect", 0.0, 0.0, 0},
      {"corner cube", box({0, 0, 0}, {2, 2, 2}), a, "union", 8.0, 24.0, 2},
      {"corner cube", box({0, 0, 0}, {2, 2, 2}), a, "intersect", 1.0, 6.0, 2},
      {"corner cube", box({0, 0, 0}, {2, 2, 2}), a, "subtract", 7.0, 24.0, 2},
      {"flush pocket", a, box({0.25, 0.25, 0.5}, {0.75, 0.75, 1}), "union", 1.0, 6.0, 2},
      {"flush pocket", a, box({0.25, 0.25, 0.5}, {0.75, 0.75, 1}), "intersect", 0.125, 1.5, 2},
      {"flush pocket", a, box({0.25, 0.25, 0.5}, {0.75, 0.75, 1}), "subtract", 0.875, 7.0, 2},
      {"through hole", a, box({0.25, 0.25, 0}, {0.75, 0.75, 1}), "subtract", 0.75, 7.5, 0},
      {"identical", a, a, "union", 1.0, 6.0, 2},
      {"identical", a, a, "intersect", 1.0, 6.0, 2},
      {"identical", a, a, "subtract", 0.0, 0.0, 0},
      {"45 degrees", rotated45(a), rotated45(box({1, 0, 0}, {2, 1, 1})), "union", 2.0, 10.0, 2},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.name) + " " + c.op;
    const Mesh r = answer(std::string("{\"op\":\"") + c.op + "\"" + kAuto + "}", {c.a, c.b});
    EXPECT_NEAR(volume(r), c.volume, 1e-12) << what;
    EXPECT_NEAR(area(r), c.area, 1e-12) << what;
    EXPECT_TRUE(closed_and_outward(r)) << what;
    if (!r.triangles.empty()) {
      EXPECT_EQ(shells(r), 1u) << what;
      EXPECT_EQ(euler_characteristic(r), c.euler) << what;
    }
    // "polygon" asks for the same resolution, and so does a request without "ph".
    const std::string head = std::string("{\"op\":\"") + c.op + "\"";
    const std::vector<std::uint8_t> automatic = answer_bytes(head + kAuto + "}", {c.a, c.b});
    EXPECT_EQ(answer_bytes(head + ",\"ph\":\"polygon\"}", {c.a, c.b}), automatic) << what;
    EXPECT_EQ(answer_bytes(head + "}", {c.a, c.b}), automatic) << what;
  }
  // No wall is left where the two cubes touch.
  const Mesh joined = answer("{\"op\":\"union\"" + kAuto + "}", {a, box({1, 0, 0}, {2, 1, 1})});
  EXPECT_EQ(area_on_plane_x(joined, 1.0), 0.0);

  // Ten cubes along x, half a cube apart, in one request.
  std::vector<Mesh> row;
  for (int i = 0; i < 10; ++i) row.push_back(box({0.5 * i, 0, 0}, {0.5 * i + 1, 1, 1}));
  const Mesh r = answer("{\"op\":\"union\"" + kAuto + "}", row);
  EXPECT_NEAR(volume(r), 5.5, 1e-12);
  EXPECT_NEAR(area(r), 24.0, 1e-12);
  EXPECT_TRUE(closed_and_outward(r));
  EXPECT_EQ(euler_characteristic(r), 2);
  // The planes run from 0.5 to 5.0, where the inner cubes begin or end. The outer faces at 0 and
  // 5.5 are left out, as they belong to the result.
  for (int i = 1; i < 11; ++i) EXPECT_EQ(area_on_plane_x(r, 0.5 * i), 0.0) << i;
}

TEST(BooleanService, SharedPlanesTakeTheRightOperandsMaterial) {
  auto painted = [](Mesh m, const char* name) {
    json::Value o = json::Value::object();
    o.set("m", json::Value::string(name));
    m.mats = {o};
    m.materials = std::vector<std::uint32_t>(m.positions.size(), 0);
    return m;
  };
  auto area_of = [](const Mesh& m, const char* name) {
    double s = 0.0;
    for (const Tri& t : m.triangles) {
      // Looks the material up by name, because the operands are swapped below and the index of a
      // colour changes with that.
      const json::Value& mat = m.mats[(*m.materials)[t[0]]];
      if (mat.find("m") && mat.find("m")->as_string() == name)
        s += (m.positions[t[1]] - m.positions[t[0]]).cross(m.positions[t[2]] - m.positions[t[0]]).length() / 2.0;
    }
    return s;
  };
  const Mesh big = painted(box({0, 0, 0}, {2, 2, 2}), "red"), corner = painted(box({0, 0, 0}, {1, 1, 1}), "blue");
  for (const char* op : {"union", "intersect"}) {
    // Three faces of the corner cube lie on faces of the large one, facing the same way.
    const Mesh rb = answer(std::string("{\"op\":\"") + op + "\"" + kAuto + "}", {big, corner});
    // Stops the test here if the list is missing, since area_of dereferences it without a check.
    ASSERT_TRUE(rb.materials) << op;
    // The intersection is the corner cube itself. Three of its faces lie inside the large cube and
    // are blue in either order. The other three are shared and follow the right operand: 3 + 3 = 6
    // blue here, and 3 blue with 3 red after the swap.
    EXPECT_NEAR(area_of(rb, "blue"), std::string(op) == "union" ? 3.0 : 6.0, 1e-12) << op;
    EXPECT_NEAR(area_of(rb, "red"), std::string(op) == "union" ? 21.0 : 0.0, 1e-12) << op;
    // Swapped, the shared faces are the large cube's.
    const Mesh rr = answer(std::string("{\"op\":\"") + op + "\"" + kAuto + "}", {corner, big});
    EXPECT_NEAR(area_of(rr, "blue"), std::string(op) == "union" ? 0.0 : 3.0, 1e-12) << op;
    EXPECT_NEAR(area_of(rr, "red"), std::string(op) == "union" ? 24.0 : 3.0, 1e-12) << op;
  }
  // Subtracting a neighbour that touches the face x = 1 leaves its turned piece there.
  const Mesh left = painted(box({0, 0, 0}, {1, 1, 1}), "red"), right = painted(box({1, 0, 0}, {2, 1, 1}), "blue");
  const Mesh d = answer("{\"op\":\"subtract\"" + kAuto + "}", {left, right});
  EXPECT_NEAR(volume(d), 1.0, 1e-12);
  EXPECT_NEAR(area_of(d, "blue"), 1.0, 1e-12);
  EXPECT_NEAR(area_of(d, "red"), 5.0, 1e-12);
}

TEST(BooleanService, ImplicitAndAutoAgreeOnRandomSolids) {
  // Both ways of handling shared planes must describe the same solid when faces cross at arbitrary
  // angles. Only volume is compared, because the triangles may be cut differently.
  for (const auto& [a, b] : random_pairs())
    for (const char* op : {"union", "subtract", "intersect"}) {
      const std::string head = std::string("{\"op\":\"") + op + "\"";
      const Mesh implicit = answer(head + ",\"ph\":\"implicit\"}", {a, b});
      const Mesh automatic = answer(head + kAuto + "}", {a, b});
      EXPECT_TRUE(closed_and_outward(implicit)) << op;
      EXPECT_TRUE(closed_and_outward(automatic)) << op;
      EXPECT_NEAR(volume(automatic), volume(implicit), 1e-9 * (volume(a) + volume(b))) << op;
    }
}

namespace {

// A closed plate over [-3, 3]^2 from z = 0 up to a top cut into n x n
// squares: flat at z = 0.5 within |x|, |y| <= 1.5, gently bumped outside.
Mesh bumped_plate(int n) {
  std::vector<Vec3> p;
  // The top grid has (n + 1) * (n + 1) points stored row by row, so the index of a point follows
  // from its cell.
  auto top = [n](int i, int j) { return static_cast<std::uint32_t>(i * (n + 1) + j); };
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) {
      const double x = -3 + 6.0 * i / n, y = -3 + 6.0 * j / n;
      // With n = 24 the grid spacing is 0.25 and the limit 1.5 falls on a grid line. All squares
      // within it are then exactly level, which the flush box in the test needs.
      const bool flat = std::abs(x) <= 1.5 && std::abs(y) <= 1.5;
      p.push_back({x, y, flat ? 0.5 : 0.5 + 0.05 * std::sin(3 * x) * std::cos(2 * y)});
    }
  std::vector<Tri> t;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      t.push_back({top(i, j), top(i + 1, j), top(i + 1, j + 1)});
      t.push_back({top(i, j), top(i + 1, j + 1), top(i, j + 1)});
    }
  // The rim counter-clockwise seen from above, each top point with one below it.
  std::vector<std::uint32_t> rim;
  // Each of the four loops stops before the corner that starts the next one, so no corner is
  // listed twice and the rim has 4 * n points.
  for (int i = 0; i < n; ++i) rim.push_back(top(i, 0));
  for (int j = 0; j < n; ++j) rim.push_back(top(n, j));
  for (int i = n; i > 0; --i) rim.push_back(top(i, n));
  for (int j = n; j > 0; --j) rim.push_back(top(0, j));
  const std::uint32_t base = static_cast<std::uint32_t>(p.size());
  for (std::uint32_t v : rim) p.push_back({p[v].x, p[v].y, 0});
  const std::uint32_t k = static_cast<std::uint32_t>(rim.size());
  for (std::uint32_t r = 0; r < k; ++r) {
    // Wraps to the first rim point, which closes the wall.
    const std::uint32_t q = (r + 1) % k;
    t.push_back({base + r, base + q, rim[q]});
    t.push_back({base + r, rim[q], rim[r]});
  }
  // The flat bottom as a fan around its centre.
  const std::uint32_t centre = static_cast<std::uint32_t>(p.size());
  p.push_back({0, 0, 0});
  // Runs against the rim direction so that the bottom faces down. A fan is enough because the
  // square outline is convex.
  for (std::uint32_t r = 0; r < k; ++r) t.push_back({centre, base + (r + 1) % k, base + r});
  return testkit::mesh_of(p, t);
}

}  // namespace

TEST(BooleanService, SharedPlanesGiveTheSameAnswerOnEveryPoolSize) {
  // A grid of blocks whose tops are flush with a slab, and a plate cut
  // finely enough that face clipping runs on the pool, with a box flush
  // with its flat top and its bottom.
  std::vector<Mesh> grid = {box({-0.25, -0.25, 0.5}, {4.25, 4.25, 1})};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) grid.push_back(box({i + 0.1, j + 0.1, 0}, {i + 0.9, j + 0.9, 1}));
  const Mesh plate = bumped_plate(24);
  const Mesh pocket = box({-1, -1, 0}, {1, 1, 0.5});
  std::vector<std::vector<std::uint8_t>> answers;
  for (std::size_t threads : {1, 2, 8}) {
    par::ThreadLimit limit(threads);
    // Four answers per thread count, the grid union first and then the three operations on the
    // plate, so entry i is compared with entry i % 4.
    answers.push_back(answer_bytes("{\"op\":\"union\"" + kAuto + "}", grid));
    for (const char* op : {"union", "subtract", "intersect"})
      answers.push_back(answer_bytes(std::string("{\"op\":\"") + op + "\"" + kAuto + "}", {plate, pocket}));
  }
  for (std::size_t i = 4; i < answers.size(); ++i) EXPECT_EQ(answers[i], answers[i % 4]) << i;
  const Mesh u = answer("{\"op\":\"union\"" + kAuto + "}", grid);
  // The slab is 4.5 * 4.5 * 0.5 = 10.125. Only the lower half of each 0.8 by 0.8 block sticks out
  // of it, 16 * 0.64 * 0.5 = 5.12, which makes 15.245 in total.
  EXPECT_NEAR(volume(u), 4.5 * 4.5 * 0.5 + 16 * 0.64 * 0.5, 1e-9);
  EXPECT_TRUE(closed_and_outward(u));
  const Mesh d = answer("{\"op\":\"subtract\"" + kAuto + "}", {plate, pocket});
  // The box is 2 * 2 * 0.5 = 2 and lies wholly inside the plate, touching its top and bottom.
  // Subtracting it therefore cuts a hole right through and removes exactly 2.
  EXPECT_NEAR(volume(d), volume(plate) - 2.0, 1e-9);
  EXPECT_TRUE(closed_and_outward(d));
  const Mesh i = answer("{\"op\":\"intersect\"" + kAuto + "}", {plate, pocket});
  EXPECT_NEAR(volume(i), 2.0, 1e-12);
  // The intersection is the box itself: two faces of 4 and four sides of 2 * 0.5 = 1 give 12.
  EXPECT_NEAR(area(i), 12.0, 1e-12);
}
