/*
 * Checks how two-operand booleans treat faces that lie on a common plane, from single points up to
 * whole meshes. The early tests feed one hand-made triangle and a few planes to the attribute
 * lookup and the point snapping. Later ones send boxes through step(), which snaps both operands,
 * resolves the shared planes, clips the rest and cleans up, and compare measures such as volume
 * and area with solids worked out by hand. CoplanarPlanes carries state between those stages,
 * remembering the planes of a mesh pair by address. The last test compares a whole answer by
 * length and hash.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "meshops/boolean.h"
#include "meshops/boolean_materials.h"
#include "meshops/classifier.h"
#include "meshops/structure.h"
#include "meshops/clip_faces.h"
#include "meshops/coplanar/attributes.h"
#include "meshops/coplanar/planes.h"
#include "meshops/coplanar/resolve.h"
#include "coplanar/step_support.h"
#include "test_support.h"

namespace meshops {
namespace {

using coplanar_attributes::PlanarAttributes;
using coplanar_planes::CoplanarPlanes;
using coplanar_planes::snap_point;
using testkit::box;

// With this centre and scale a frame point (x, y) lifts to x * u + y * v = (y, -x, 0). The axes
// are swapped against the world's, so mixing up frame and world coordinates changes the results
// below.
coplanar_projection::PlaneProjection unit_frame() {
  // z = 0 with u = (0, -1, 0), v = (1, 0, 0), centred on the origin, scale 1.
  coplanar_projection::PlaneProjection f;
  f.u = {0, -1, 0};
  f.v = {1, 0, 0};
  f.normal = {0, 0, 1};
  f.center = {0, 0};
  f.scale = 1.0;
  return f;
}

// The triangle (0,0,0), (0,-1,0), (1,0,0): frame points (0,0), (1,0), (0,1).
Mesh attributed_triangle() {
  Mesh m = testkit::mesh_of({{0, 0, 0}, {0, -1, 0}, {1, 0, 0}}, {{0, 1, 2}});
  m.materials = std::vector<std::uint32_t>{0, 1, 2};
  m.normals = std::vector<Vec3>{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
  // These equal the corners' frame points, so a correct blend inside the triangle returns the
  // query point itself, as it does for (0.5, 0) in the first test.
  m.uvs = std::vector<Uv>{{0, 0}, {1, 0}, {0, 1}};
  return m;
}

TEST(PlanarAttributes, VertexTriangleEdgeAndLiftedStages) {
  const Mesh m = attributed_triangle();
  // Two entries for three materials: 0 becomes 5, 1 becomes 6, and 2 has no entry.
  const std::vector<std::uint32_t> remap{5, 6};
  const PlanarAttributes pa(m, {0}, unit_frame(), &remap);
  const double s = coplanar_attributes::kSnapStep;
  // Within s / 2 of vertex 1: the vertex itself, its material remapped.
  clip::TempVertex v = pa.vertex_at({1 + s / 2, 0});
  EXPECT_EQ(v.position, Vec3(0, -1, 0));
  EXPECT_EQ(v.material, 6u);
  EXPECT_EQ(v.normal, Vec3(0, 1, 0));
  // 2 s away: blended inside the triangle. Weights (0.5, 0.5, 0): corner a dominates.
  v = pa.vertex_at({0.5, 0});
  EXPECT_EQ(v.position, Vec3(0, -0.5, 0));
  // Corners a and b tie at 0.5; the earlier one supplies material 0, which the table turns into 5.
  EXPECT_EQ(v.material, 5u);
  // Half of (0, 0, 1) plus half of (0, 1, 0) is only about 0.707 long, so unit length shows that
  // the blend is normalized.
  EXPECT_NEAR(v.normal->length(), 1.0, 1e-15);
  EXPECT_EQ(v.uv, (Uv{0.5f, 0.0f}));
  // Weights (0.2, 0.4, 0.4): b dominates, and a material beyond the table stays.
  v = pa.vertex_at({0.4, 0.4});
  EXPECT_EQ(v.material, 6u);
  v = pa.vertex_at({0.2, 0.6});
  EXPECT_EQ(v.material, 2u);
  // Outside, nearest to corner b: its position and texture coordinate.
  v = pa.vertex_at({2, -1});
  // Lifting (2, -1) directly would give (-1, -2, 0), so a query outside the triangle is pulled
  // back onto it.
  EXPECT_EQ(v.position, Vec3(0, -1, 0));
  EXPECT_EQ(v.uv, (Uv{1, 0}));

  // With no source triangles there is nothing to blend. The point is just lifted, 0.25 * u + 0.5 *
  // v = (0.5, -0.25, 0), and gets material 0 and no normal or texture coordinate, although the
  // mesh has both.
  const PlanarAttributes none(m, {}, unit_frame(), nullptr);
  EXPECT_EQ(none.cell_size(), 1.0);
  v = none.vertex_at({0.25, 0.5});
  EXPECT_EQ(v.position, Vec3(0.5, -0.25, 0));
  EXPECT_EQ(v.material, 0u);
  EXPECT_FALSE(v.normal);
  EXPECT_FALSE(v.uv);
}

TEST(PlanarAttributes, MaterialKeysAndCornerAttributes) {
  Mesh m = attributed_triangle();
  EXPECT_EQ(coplanar_attributes::material_keys_for(m, {0, 0}), (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(coplanar_attributes::corner_attributes_for(m, {0})[0][1].normal, Vec3(0, 1, 0));
  m.materials.reset();
  // m.normals is still set here; removing the materials is enough to make the corner normals
  // absent.
  EXPECT_FALSE(coplanar_attributes::corner_attributes_for(m, {0})[0][1].normal);
  // Cancelling normals blend to a present zero normal.
  m.normals = std::vector<Vec3>{{1, 0, 0}, {-1, 0, 0}, {0, 0, 0}};
  const PlanarAttributes pa(m, {0}, unit_frame(), nullptr);
  EXPECT_EQ(pa.vertex_at({0.5, 0}).normal, Vec3(0, 0, 0));
}

TEST(Snapping, PointsOntoOneTwoOrThreePlanes) {
  // A plane is a normal n and an offset d with n . p + d = 0, so these are x = 1, y = 2 and z = 3.
  const Plane x1{{1, 0, 0}, -1}, y2{{0, 1, 0}, -2}, z3{{0, 0, 1}, -3};
  EXPECT_EQ(snap_point({1.00001, 5, 5}, {x1}), Vec3(1, 5, 5));
  EXPECT_EQ(snap_point({1.00001, 2.00001, 5}, {x1, y2}), Vec3(1, 2, 5));
  // Three independent planes already fix the point; the fourth, x = 7, contradicts x1 and must not
  // shift the result.
  EXPECT_EQ(snap_point({1.1, 2.1, 3.1}, {x1, y2, z3, Plane{{1, 0, 0}, -7}}), Vec3(1, 2, 3));
  // The second plane is tilted 10 degrees from x1 and also passes through (1, 0, 0). They meet in
  // the line x = 1, y = 0, so the snapped point must land there in spite of the small angle.
  const double c = std::cos(10 * M_PI / 180), s = std::sin(10 * M_PI / 180);
  const Vec3 p = snap_point({1.00001, 0, 0}, {x1, Plane{{c, s, 0}, -c}});
  EXPECT_EQ(p, Vec3(1, 0, 0));
  EXPECT_EQ(snap_point({1, 4, 4}, {x1}), Vec3(1, 4, 4));
}

TEST(Snapping, CopiesOnlyWithSharedPlanesAndTheCacheFollowsThePair) {
  const Mesh a = box({0, 0, 0}, {1, 1, 1});
  const Mesh far = box({5, 5, 5}, {6, 6, 6});
  // The region spans both boxes, so it is the geometry that rules out shared planes: faces at 0
  // and 1 against 5 and 6.
  Aabb region;
  region.add({0, 0, 0});
  region.add({6, 6, 6});
  CoplanarPlanes none(region);
  EXPECT_FALSE(none.snap_onto_shared_planes(a, far));
  EXPECT_TRUE(none.shared_planes(a, far).empty());

  const Mesh b = box({1, 0, 0}, {2, 1, 1});
  // A corner of a's face x = 1 off by 1e-6, within the snap tolerance: the
  // plane comes from b's clusters and the corner moves onto it.
  Mesh moved = a;
  for (Vec3& p : moved.positions)
    if (p.x == 1.0) {
      p.x += 1e-6;
      break;
    }
  // The boxes only touch at x = 1, so their overlap has no thickness in x, and the plane must be
  // found all the same.
  Aabb overlap;
  overlap.add({1, 0, 0});
  overlap.add({1, 1, 1});
  CoplanarPlanes planes(overlap);
  auto copies = planes.snap_onto_shared_planes(b, moved);
  ASSERT_TRUE(copies);
  for (const Vec3& p : copies->second->positions)
    if (std::fabs(p.x - 1) < 1e-3) EXPECT_EQ(p.x, 1.0);
  EXPECT_EQ(copies->first->positions, b.positions);
  // Equal addresses show that the same pair gets the stored list back. The key is the meshes'
  // addresses, so whoever moves the copies must set the cache again, as step() does after filling
  // A and B.
  EXPECT_EQ(&planes.shared_planes(*copies->first, *copies->second), &planes.shared->planes);
  EXPECT_EQ(planes.shared->a, copies->first.get());
  planes.shared_planes(moved, b);
  EXPECT_EQ(planes.shared->a, &moved);
}

using coplanar_testing::Op;
using coplanar_testing::step;

// Sums signed tetrahedra from the origin, p . (q x r) / 6. The parts outside the solid cancel only
// if the mesh is closed and faces outwards; an inside-out mesh gives a negative volume. The area
// is a plain sum, so a face left in twice shows up there.
void volume_area(const Mesh& m, double& volume, double& area) {
  volume = area = 0.0;
  for (const Tri& t : m.triangles) {
    const Vec3 p = m.positions[t[0]], q = m.positions[t[1]], r = m.positions[t[2]];
    volume += p.dot(q.cross(r)) / 6.0;
    area += (q - p).cross(r - p).length() * 0.5;
  }
}

// Watertight (T-junctions allowed) and consistently oriented.
bool closed(const Mesh& m) {
  const MeshClassification c = classify_mesh(MeshStructure::from_mesh(m), false);
  return c.watertight_class != WatertightClass::NonWatertight && c.is_orientable;
}

TEST(CoplanarResolution, ClosedFormCases) {
  struct Case {
    const char* name;
    Op op;
    Mesh a, b;
    double volume, area;
  };
  const Mesh unit = box({0, 0, 0}, {1, 1, 1});
  // The pocket removes 0.5 cubed, leaving 0.875; its floor replaces the 0.25 opening and four
  // walls of 0.25 add 1, giving area 7. The through hole loses two openings of 0.25 and gains four
  // walls of 0.5: 6 - 0.5 + 2 = 7.5. Removing a corner cube swaps three unit faces for three
  // others, so the area stays 24.
  for (const Case& c : std::vector<Case>{
           {"face contact union", Op::Union, unit, box({1, 0, 0}, {2, 1, 1}), 2.0, 10.0},
           {"corner cube removed", Op::Subtract, box({0, 0, 0}, {2, 2, 2}), unit, 7.0, 24.0},
           {"flush pocket", Op::Subtract, unit, box({0.25, 0.25, 0.5}, {0.75, 0.75, 1}), 0.875, 7.0},
           {"through hole", Op::Subtract, unit, box({0.25, 0.25, 0}, {0.75, 0.75, 1}), 0.75, 7.5},
           {"identical union", Op::Union, unit, unit, 1.0, 6.0},
           {"identical intersection", Op::Intersect, unit, unit, 1.0, 6.0},
           {"overlapping flush union", Op::Union, unit, box({0.5, 0, 0}, {1.5, 1, 1}), 1.5, 8.0}}) {
    std::size_t fallbacks = 0;
    const Mesh m = step(c.op, c.a, c.b, &fallbacks);
    // A plane that was given up is reported here even if the volume and area happen to come out
    // right.
    EXPECT_EQ(fallbacks, 0u) << c.name;
    double v, a;
    volume_area(m, v, a);
    EXPECT_NEAR(v, c.volume, 1e-9) << c.name;
    EXPECT_NEAR(a, c.area, 1e-9) << c.name;
    EXPECT_TRUE(closed(m)) << c.name;
  }
}

Mesh rotated45(Mesh m) {
  const double r = 1 / std::sqrt(2.0);
  // Both new coordinates are computed from the old p before the assignment. The shared face x = 1
  // ends up on x + y = sqrt(2), with coordinates that carry rounding.
  for (Vec3& p : m.positions) p = {(p.x - p.y) * r, (p.x + p.y) * r, p.z};
  return m;
}

Mesh with_material(Mesh m, const char* name) {
  json::Value mat = json::Value::object();
  mat.set("m", json::Value::string(name));
  m.mats = {mat};
  m.materials = std::vector<std::uint32_t>(m.positions.size(), 0);
  return m;
}

TEST(CoplanarResolution, SharedPlaneAt45DegreesAndTheSecondOperandsMaterial) {
  const Mesh u = step(Op::Union, rotated45(box({0, 0, 0}, {1, 1, 1})), rotated45(box({1, 0, 0}, {2, 1, 1})));
  double v, a;
  volume_area(u, v, a);
  EXPECT_NEAR(v, 2.0, 1e-9);
  EXPECT_NEAR(a, 10.0, 1e-9);
  EXPECT_TRUE(closed(u));

  // Three faces of the small cube lie on faces of the large one: B's material wins there.
  const Mesh m = step(Op::Union, with_material(box({0, 0, 0}, {2, 2, 2}), "stone"), with_material(box({0, 0, 0}, {1, 1, 1}), "wood"));
  volume_area(m, v, a);
  EXPECT_NEAR(v, 8.0, 1e-9);
  ASSERT_TRUE(m.materials);
  double wood = 0.0;
  for (const Tri& t : m.triangles) {
    const Vec3 p = m.positions[t[0]], q = m.positions[t[1]], r = m.positions[t[2]];
    const std::uint32_t mat = (*m.materials)[t[0]];
    if (m.mats[mat].find("m") && m.mats[mat].find("m")->as_string() == "wood") wood += (q - p).cross(r - p).length() * 0.5;
  }
  EXPECT_NEAR(wood, 3.0, 1e-9);
}

TEST(CoplanarResolution, TenOverlappingCubesInARow) {
  Mesh acc = box({0, 0, 0}, {1, 1, 1});
  // Each result is the next step's operand, so errors would build up. The last cube ends at 5.5,
  // giving a 5.5 x 1 x 1 bar with area 2 * (5.5 + 5.5 + 1) = 24.
  for (int i = 1; i < 10; ++i) acc = step(Op::Union, acc, box({0.5 * i, 0, 0}, {0.5 * i + 1, 1, 1}));
  double v, a;
  volume_area(acc, v, a);
  EXPECT_NEAR(v, 5.5, 1e-9);
  EXPECT_NEAR(a, 24.0, 1e-9);
  EXPECT_TRUE(closed(acc));
}

TEST(CoplanarResolution, NoSharedPlaneMeansNothingResolved) {
  const Mesh a = box({0, 0, 0}, {1, 1, 1}), b = box({0.5, 0.5, 0.5}, {1.5, 1.5, 1.5});
  Aabb overlap;
  overlap.add({0.5, 0.5, 0.5});
  overlap.add({1, 1, 1});
  CoplanarPlanes planes(overlap);
  const auto ca = cache::TriangleCache::with_rule(a, cache::InsideRule::Parity);
  const auto cb = cache::TriangleCache::with_rule(b, cache::InsideRule::Parity);
  const clip::ClipOptions o0{nullptr, false, true, false}, o1{nullptr, true, true, false};
  // Each operand pairs a mesh with the other mesh's cache, since its pieces are tested against the
  // opposite solid.
  const auto r = coplanar_resolve::resolve_coplanar_planes({&b, &ca, &o0, false}, {&a, &cb, &o1, false}, planes);
  EXPECT_TRUE(r.fragments.empty());
  EXPECT_TRUE(r.fallbacks.empty());
  EXPECT_TRUE(r.resolved[0].empty() && r.resolved[1].empty());
}

TEST(CoplanarResolution, GiveUpRecordsTheLiftedCentroid) {
  std::vector<coplanar_resolve::CoplanarFallback> fallbacks;
  coplanar_projection::PlaneProjection f = unit_frame();
  f.origin = {0, 0, 2};
  f.center = {1, 1};
  // With no points given, the frame's centre is lifted: (0, 0, 2) + 1 * u + 1 * v = (1, -1, 2).
  EXPECT_FALSE(coplanar_resolve::coplanar_gave_up("plane-arrangement", f, {}, fallbacks));
  ASSERT_EQ(fallbacks.size(), 1u);
  EXPECT_EQ(fallbacks[0].at, Vec3(1, -1, 2));
  EXPECT_EQ(fallbacks[0].reason, "plane-arrangement");
  // The points average to (1, 1) and the empty list adds nothing; with the centre that is (2, 2),
  // which lifts to (2, -2, 2). The record is appended after the first.
  coplanar_resolve::coplanar_gave_up("plane-rest-tiling", f, {{}, {{0, 0}, {2, 0}, {1, 3}}}, fallbacks);
  EXPECT_EQ(fallbacks[1].at, Vec3(2, -2, 2));
}


// Hundreds of separate blocks united with a slab over them: the slab's face
// on their tops is one region with a hole per block, which is bridged, tiled
// and clipped. The answer is that of the engine before those passes had
// indexes (its digest).
TEST(CoplanarResolution, ManyHolesOnOnePlaneAsBeforeTheIndexes) {
  // 28 x 28 gives 784 unit blocks with gaps of 1. The slab reaches 0.5 past the outer blocks, so
  // no block top touches its rim.
  const int n = 28;
  Mesh blocks;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) blocks = testkit::concat(blocks, box({2.0 * i, 2.0 * j, 0}, {2.0 * i + 1, 2.0 * j + 1, 1}));
  const Mesh slab = box({-0.5, -0.5, 1}, {2.0 * n - 0.5, 2.0 * n - 0.5, 1.25});
  const std::string answer = testkit::run("{\"op\":\"union\",\"ph\":\"auto\"}", {blocks, slab});
  std::uint64_t h = 0xcbf29ce484222325ull;
  // This is 64-bit FNV-1a, which relies on unsigned wrap-around. The bytes are read as unsigned
  // char because a negative char would be sign-extended and alter the upper bits. A change in
  // vertex order or number formatting changes the hash, even for the same solid.
  for (unsigned char c : answer) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  EXPECT_EQ(answer.size(), 933822u);
  EXPECT_EQ(h, 0x9df92a90edba3310ull);
}

}  // namespace
}  // namespace meshops
