#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "meshops/analyzer.h"
#include "meshops/classifier.h"
#include "meshops/parallel.h"
#include "test_support.h"

using namespace meshops;
using meshops::testkit::box;
using meshops::testkit::mesh_of;
using meshops::testkit::tetrahedron;

namespace {
MeshClassification classify(const Mesh& m, bool dsi = true) {
  return classify_mesh(MeshStructure::from_mesh(m), dsi);
}
std::string report(const Mesh& m, bool dsi = true) { return json::to_text(classify(m, dsi).to_json()); }
}  // namespace

TEST(Classifier, ClosedTetrahedronReportIsByteExact) {
  EXPECT_EQ(report(tetrahedron(), false),
            "{\"watertightClass\":\"manifold-watertight\",\"triangleCount\":4,\"positionCount\":4,"
            "\"boundaryEdgeCount\":0,\"holes\":[],\"nonManifoldEdgeCount\":0,\"nonManifoldVertexCount\":0,"
            "\"tJunctionCount\":0,\"degenerateTriangleCount\":0,\"duplicateTriangleCount\":0,\"componentCount\":1,"
            "\"selfIntersectionCount\":-1,\"isOrientable\":true,\"volume\":0.16666666666666666,"
            "\"surfaceArea\":2.3660254037844384,\"aabb\":{\"lower\":{\"x\":0.0,\"y\":0.0,\"z\":0.0},"
            "\"higher\":{\"x\":1.0,\"y\":1.0,\"z\":1.0},\"isEmpty\":false}}");
  MeshClassification c = classify(tetrahedron(), true);
  EXPECT_EQ(c.self_intersection_count, 0);
  Mesh reversed = tetrahedron();
  for (Tri& t : reversed.triangles) std::swap(t[1], t[2]);
  MeshClassification r = classify(reversed);
  EXPECT_EQ(r.watertight_class, WatertightClass::ManifoldWatertight);
  EXPECT_TRUE(r.is_orientable);
  EXPECT_EQ(r.volume, -c.volume);
}

TEST(Classifier, OpenTetrahedronHasOneHole) {
  Mesh open = tetrahedron();
  open.triangles.pop_back();
  MeshClassification c = classify(open);
  EXPECT_EQ(c.watertight_class, WatertightClass::NonWatertight);
  EXPECT_EQ(c.boundary_edge_count, 3u);
  ASSERT_EQ(c.holes.size(), 1u);
  std::string text = json::to_text(c.to_json());
  EXPECT_NE(text.find("\"holes\":[{\"edgeCount\":3,\"perimeter\":4.242640687119286,\"center\":{\"x\":0.3333333333333333,"
                      "\"y\":0.3333333333333333,\"z\":0.3333333333333333},\"normal\":{\"x\":0.5773502691896258,"
                      "\"y\":0.5773502691896258,\"z\":0.5773502691896258}}]"),
            std::string::npos)
      << text;
}

TEST(Classifier, ClassRules) {
  struct Case { const char* what; Mesh mesh; WatertightClass cls; std::uint64_t nme, boundary; };
  // Two tetrahedra sharing the edge (0,0,0)-(1,0,0).
  Mesh two = testkit::concat(tetrahedron(), mesh_of({{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
                                                    {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}));
  const Case cases[] = {
      {"box", box({0, 0, 0}, {1, 1, 1}), WatertightClass::ManifoldWatertight, 0, 0},
      {"two tetrahedra on one edge", two, WatertightClass::Watertight, 1, 0},
      {"empty", Mesh{}, WatertightClass::ManifoldWatertight, 0, 0},
  };
  for (const Case& c : cases) {
    MeshClassification r = classify(c.mesh);
    EXPECT_EQ(r.watertight_class, c.cls) << c.what;
    EXPECT_EQ(r.non_manifold_edge_count, c.nme) << c.what;
    EXPECT_EQ(r.boundary_edge_count, c.boundary) << c.what;
  }
  MeshClassification e = classify(Mesh{}, false);
  EXPECT_EQ(e.self_intersection_count, -1);
  EXPECT_TRUE(e.holes.empty());
  EXPECT_EQ(e.volume, 0.0);
  EXPECT_TRUE(e.aabb.is_empty());
  std::string text = json::to_text(e.to_json());
  EXPECT_NE(text.find("\"aabb\":{\"lower\":{\"x\":null,\"y\":null,\"z\":null},\"higher\":{\"x\":null,\"y\":null,\"z\":null},"
                      "\"isEmpty\":true}"),
            std::string::npos);
}

TEST(Classifier, CoveredSeamIsWatertightWithoutHoles) {
  // A box whose top face has a vertex on its edge x = 1 that the side face does not
  // share: the open edges there cover each other, so nothing is a hole.
  Mesh a = box({0, 0, 0}, {1, 1, 1});
  // Replace the top face (triangles 2, 3 over z = 1) by four triangles around a
  // centre vertex whose neighbour on the edge x = 1 is a separate copy.
  Mesh m = a;
  m.triangles.erase(m.triangles.begin() + 2, m.triangles.begin() + 4);
  std::uint32_t c = static_cast<std::uint32_t>(m.positions.size());
  m.positions.push_back({0.5, 0.5, 1});
  std::uint32_t mid = c + 1;  // T-junction point on the edge 5-7 (x = 1, z = 1)
  m.positions.push_back({1, 0.5, 1});
  m.triangles.push_back({4, 5, c});
  m.triangles.push_back({5, mid, c});
  m.triangles.push_back({mid, 7, c});
  m.triangles.push_back({7, 6, c});
  m.triangles.push_back({6, 4, c});
  MeshClassification r = classify(m);
  EXPECT_EQ(r.watertight_class, WatertightClass::Watertight);
  EXPECT_GT(r.boundary_edge_count, 0u);
  EXPECT_TRUE(r.holes.empty());
  EXPECT_EQ(r.t_junction_count, 1u);
}

TEST(Classifier, HolesAreOrderedByPerimeter) {
  // Three separate open triangles of perimeter 3, 6, 3 units (scaled right triangles).
  auto tri = [](double s, double x) {
    return mesh_of({{x, 0, 0}, {x + s, 0, 0}, {x, s, 0}}, {{0, 1, 2}});
  };
  Mesh m = testkit::concat(testkit::concat(tri(1, 0), tri(2, 10)), tri(1, 20));
  MeshClassification r = classify(m);
  ASSERT_EQ(r.holes.size(), 3u);
  EXPECT_GT(r.holes[0].perimeter, r.holes[1].perimeter);
  EXPECT_EQ(r.holes[1].perimeter, r.holes[2].perimeter);
  EXPECT_EQ(r.holes[1].center.x, 1.0 / 3.0);  // the earlier loop first among equals
  EXPECT_EQ(r.holes[2].center.x, 20 + 1.0 / 3.0);

  // Collinear loop points: the Newell sums cancel exactly.
  MeshStructure s = MeshStructure::from_mesh(mesh_of({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {}));
  IntSet<std::uint64_t> edges;
  edges.insert(edge_key(0, 1));
  auto holes = hole_infos(s, {{0, 1, 2}}, edges);
  ASSERT_EQ(holes.size(), 1u);
  EXPECT_EQ(holes[0].normal, (Vec3{0, 0, 1}));
}

TEST(Classifier, NonFiniteValuesAreWrittenAsNull) {
  const double inf = std::numeric_limits<double>::infinity();
  MeshClassification c;
  c.volume = std::nan("");
  c.surface_area = inf;
  HoleInfo h;
  h.edge_count = 3;
  h.perimeter = std::nan("");
  h.center = {inf, 0, 1};
  c.holes.push_back(h);
  c.holes.push_back(h);
  std::string text = json::to_text(c.to_json());
  EXPECT_NE(text.find("\"volume\":null,\"surfaceArea\":null"), std::string::npos);
  EXPECT_NE(text.find("\"perimeter\":null,\"center\":{\"x\":null,\"y\":0.0,\"z\":1.0}"), std::string::npos);
  EXPECT_TRUE(json::parse(text).ok);
  // NaN perimeters sort without losing records.
  MeshStructure s = MeshStructure::from_mesh(mesh_of({{0, 0, 0}, {inf, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, {}));
  IntSet<std::uint64_t> edges;
  edges.insert(edge_key(0, 1));
  edges.insert(edge_key(3, 4));
  auto holes = hole_infos(s, {{0, 1, 2}, {3, 4, 5}}, edges);
  EXPECT_EQ(holes.size(), 2u);
}

TEST(Classifier, SearchBesideTheOtherQueriesGivesTheSerialReport) {
  // Two interpenetrating spheres with an open seam: over the parallel
  // threshold, with pairs and with holes to report.
  Mesh m = testkit::concat(testkit::sphere({0, 0, 0}, 1.0, 24, 14), testkit::sphere({0.9, 0.2, 0.1}, 0.8, 24, 14));
  m.triangles.erase(m.triangles.begin() + 40);
  MeshStructure s = MeshStructure::from_mesh(m);
  const std::int64_t pairs = static_cast<std::int64_t>(Analyzer(s).self_intersecting_triangle_pairs().size());
  ASSERT_GT(pairs, 50);
  MeshClassification without = classify_mesh(s, false);
  without.self_intersection_count = pairs;
  const std::string expected = json::to_text(without.to_json());
  for (std::size_t threads : {1u, 2u, 8u}) {
    par::ThreadLimit limit(threads);
    EXPECT_EQ(json::to_text(classify_mesh(s, true).to_json()), expected) << threads << " threads";
  }
}
