/*
 * Checks how triangles are paired into larger faces and how polygons are cut against a closed
 * mesh. The first two tests work on plain geometry: pairs of triangles sharing an edge, then one
 * polygon lying in the plane of one cutter triangle. The last two build a TriangleCache over a box
 * and send whole meshes or single polygons through the clipper, counting the fragments that come
 * out. The cache is built from a mesh that stays alive beside it, and the output vector is emptied
 * between calls so that each count belongs to one call.
 */
#include <gtest/gtest.h>

#include "meshops/cache.h"
#include "meshops/clip_faces.h"
#include "test_support.h"

using namespace meshops;
using namespace meshops::clip;

namespace {
// The unit square as two triangles; the second runs the shared edge 0->2 backwards.
Mesh square(Tri first, Tri second) {
  return testkit::mesh_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {first, second});
}
Fragment polygon(std::vector<Vec3> points) {
  Fragment f;
  for (const Vec3& p : points) f.vertices.push_back(TempVertex{p, 0, std::nullopt, std::nullopt});
  return f;
}
}  // namespace

TEST(MeshFaces, PairsConvexCoplanarNeighbours) {
  struct Case {
    const char* name;
    Mesh mesh;
    std::vector<std::vector<std::uint32_t>> corners;
  };
  Mesh folded = square({0, 1, 2}, {0, 2, 3});
  folded.positions[3].z = 0.01;
  // Corner 3 now lies on corner 1's side of the diagonal 0-2 (1*0.4 - 1*0.6 = -0.2), so the
  // outline 0, 1, 2, 3 would have a reflex corner and the pair must stay apart.
  Mesh dart = square({0, 1, 2}, {0, 2, 3});
  dart.positions[3] = {0.6, 0.4, 0};
  // Both triangles run the shared edge as 2->0, so they do not face the same way although they lie
  // in one plane.
  Mesh same_way = square({0, 1, 2}, {2, 0, 3});
  Mesh painted = square({0, 1, 2}, {0, 2, 3});
  // The shared corners 0 and 2 agree; only corner 3, which the first triangle does not use,
  // differs.
  painted.materials = std::vector<std::uint32_t>{0, 0, 0, 1};
  Mesh plain = square({0, 1, 2}, {0, 2, 3});
  plain.normals = std::vector<Vec3>{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}};  // ignored without materials
  // A merged outline starts at the first triangle's first corner, with the other triangle's free
  // corner put into the shared edge: {2, 0, 1} shares 2->0, so 3 goes between them and gives 2, 3,
  // 0, 1.
  const Case cases[] = {
      {"shared edge c2->c0", square({0, 1, 2}, {0, 2, 3}), {{0, 1, 2, 3}}},
      {"shared edge c0->c1", square({2, 0, 1}, {0, 2, 3}), {{2, 3, 0, 1}}},
      {"shared edge c1->c2", square({1, 2, 0}, {0, 2, 3}), {{1, 2, 3, 0}}},
      {"folded", folded, {{0, 1, 2}, {0, 2, 3}}},
      {"dart", dart, {{0, 1, 2}, {0, 2, 3}}},
      {"same winding", same_way, {{0, 1, 2}, {2, 0, 3}}},
      {"reversed copy", square({0, 1, 2}, {0, 2, 1}), {{0, 1, 2}, {0, 2, 1}}},
      {"materials differ", painted, {{0, 1, 2}, {0, 2, 3}}},
      {"no materials", plain, {{0, 1, 2, 3}}},
  };
  for (const Case& c : cases) {
    std::vector<MeshFace> faces = convex_coplanar_faces(c.mesh, nullptr);
    // Stops the test on a wrong count, because the loop below indexes the expected corners by
    // face.
    ASSERT_EQ(faces.size(), c.corners.size()) << c.name;
    for (std::size_t i = 0; i < faces.size(); ++i) EXPECT_EQ(faces[i].corners, c.corners[i]) << c.name;
  }
  // A skipped triangle makes no face and partners none.
  const IndexSet skip{1};
  std::vector<MeshFace> faces = convex_coplanar_faces(square({0, 1, 2}, {0, 2, 3}), &skip);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].triangles, (std::vector<std::uint32_t>{0}));
  EXPECT_TRUE(convex_coplanar_faces(Mesh{}, nullptr).empty());
}

TEST(MeshFaces, CoplanarSplitByDropFlags) {
  const Triangle cutter{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  struct Case {
    const char* name;
    Fragment fragment;
    bool drop_same, drop_opposite;
    std::size_t pieces, coplanar;
  };
  const Fragment inside = polygon({{0.2, 0.2, 0}, {0.6, 0.2, 0}, {0.2, 0.6, 0}});
  const Fragment inside_down = polygon({{0.2, 0.2, 0}, {0.2, 0.6, 0}, {0.6, 0.2, 0}});
  // Overlaps the cutter only where x and y run from 0 to 0.5. That overlap is the one flagged
  // piece, so dropping it turns 4 pieces into 3.
  const Fragment corner = polygon({{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {0.5, 0.5, 0}, {-0.5, 0.5, 0}});
  const Fragment beside = polygon({{3, 3, 0}, {4, 3, 0}, {3, 4, 0}});
  // The first three points lie on y = 0.2 and span no area, though the whole outline does. With
  // its facing undecided, the piece survives both drop flags.
  const Fragment collinear_start = polygon({{0.2, 0.2, 0}, {0.3, 0.2, 0}, {0.4, 0.2, 0}, {0.3, 0.5, 0}});
  const Case cases[] = {
      {"inside, same way, dropped", inside, true, false, 0, 0},
      {"inside, same way, kept", inside, false, true, 1, 1},
      {"inside, opposite, dropped", inside_down, false, true, 0, 0},
      {"over a corner", corner, false, false, 4, 1},
      {"over a corner, dropped", corner, true, false, 3, 0},
      {"beside", beside, true, true, 1, 0},
      {"facing unknown", collinear_start, true, true, 1, 1},
  };
  for (const Case& c : cases) {
    std::vector<Fragment> out;
    split_coplanar_polygon(cutter, c.fragment, ClipOptions{nullptr, c.drop_same, c.drop_opposite, false}, out);
    EXPECT_EQ(out.size(), c.pieces) << c.name;
    std::size_t flagged = 0;
    for (const Fragment& f : out) flagged += f.coplanar;
    EXPECT_EQ(flagged, c.coplanar) << c.name;
  }
  std::vector<Fragment> out;
  split_coplanar_polygon(Triangle{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, inside, ClipOptions{nullptr, true, true, false}, out);
  ASSERT_EQ(out.size(), 1u);  // a degenerate cutter passes the fragment on
  EXPECT_EQ(out[0].vertices, inside.vertices);
}

TEST(FaceClipping, FacesFarFromTheCutterAndTheParallelThreshold) {
  const Mesh cutter_mesh = testkit::box({0, 0, 0}, {1, 1, 1});
  const cache::TriangleCache cutter = cache::TriangleCache::with_rule(cutter_mesh, cache::InsideRule::Parity);
  Mesh far = testkit::box({5, 0, 0}, {6, 1, 1});
  far.materials = std::vector<std::uint32_t>(8, 1);
  // Indexed by the old material, so the 1 on each corner of the far box becomes 7.
  const std::vector<std::uint32_t> remap{0, 7};
  const ClipOptions opts{&remap, true, true, false};
  std::vector<Fragment> kept = clip_to_fragments(cutter, far, false, opts, nullptr);
  ASSERT_EQ(kept.size(), 12u);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].vertices[0].position, far.positions[far.triangles[i][0]]);
    EXPECT_EQ(kept[i].vertices[2].material, 7u);
  }
  EXPECT_TRUE(clip_to_fragments(cutter, far, true, opts, nullptr).empty());
  // Against a cutter without vertices everything is far.
  const Mesh none;
  const cache::TriangleCache empty = cache::TriangleCache::with_rule(none, cache::InsideRule::Parity);
  EXPECT_EQ(clip_to_fragments(empty, cutter_mesh, false, opts, nullptr).size(), 12u);
  // Reversal turns every piece around and negates its normals.
  Mesh lit = far;
  lit.normals = std::vector<Vec3>(8, Vec3{1, 0, 0});
  std::vector<Fragment> turned = clip_to_fragments(cutter, lit, false, ClipOptions{nullptr, false, false, true}, nullptr);
  ASSERT_EQ(turned.size(), 12u);
  // Turning a triangle around puts its last corner first.
  EXPECT_EQ(turned[0].vertices[0].position, lit.positions[lit.triangles[0][2]]);
  EXPECT_EQ(*turned[0].vertices[0].normal, (Vec3{-1, 0, 0}));
}

TEST(FaceClipping, PolygonsAgainstCutterTriangles) {
  const Mesh cube = testkit::box({0, 0, 0}, {1, 1, 1});
  const cache::TriangleCache cutter = cache::TriangleCache::with_rule(cube, cache::InsideRule::Parity);
  const ClipOptions opts{nullptr, false, false, false};
  ClipScratch scratch;
  std::vector<Fragment> out;
  clip_triangle_into(cutter, polygon({{0, 0, 0}, {1, 1, 1}}), false, opts, nullptr, scratch, out);
  EXPECT_TRUE(out.empty());
  // A square crossing the cube's face x = 1 in half: keep outside gives the outer half.
  const Fragment across = polygon({{0.5, 0.2, 0.3}, {1.5, 0.2, 0.3}, {1.5, 0.6, 0.7}, {0.5, 0.6, 0.7}});
  clip_triangle_into(cutter, across, false, opts, nullptr, scratch, out);
  double xmin = 10;
  for (const Fragment& f : out)
    for (const TempVertex& v : f.vertices) xmin = std::min(xmin, v.position.x);
  EXPECT_EQ(out.size(), 2u);
  // The inner half would bring this down to 0.5.
  EXPECT_EQ(xmin, 1.0);
  // With every cutter triangle skipped nothing cuts: the whole square is outside by its centroid.
  IndexSet all;
  for (std::uint32_t t = 0; t < 12; ++t) all.insert(t);
  out.clear();
  // The centroid has x = (0.5 + 1.5 + 1.5 + 0.5) / 4 = 1, right on the cube's face, and counts as
  // outside: keeping the inside gives nothing, keeping the outside gives two pieces.
  clip_triangle_into(cutter, across, true, opts, &all, scratch, out);
  EXPECT_TRUE(out.empty());
  out.clear();
  clip_triangle_into(cutter, across, false, opts, &all, scratch, out);
  EXPECT_EQ(out.size(), 2u);
  // All fan triangles degenerate: nothing, even when keeping the outside.
  out.clear();
  // Three corners are enough for a polygon, but these share the line y = z = 0.5 and enclose no
  // area.
  clip_triangle_into(cutter, polygon({{0.5, 0.5, 0.5}, {1.5, 0.5, 0.5}, {2.5, 0.5, 0.5}}), false, opts, nullptr,
                     scratch, out);
  EXPECT_TRUE(out.empty());
}
