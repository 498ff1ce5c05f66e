/*
 * Combines meshes by union, subtraction or intersection, two at a time. A step first settles the
 * faces that the operands share on a plane, then clips each operand against the inside-test
 * structure of the other, leaving out the triangles already settled, and turns the surviving
 * fragments into a mesh. The list functions fold from the left, simplify a step's result when it
 * has grown too much and clean up the final mesh. The two-operand functions return the plain
 * result of one step, in which no two triangles share a vertex.
 */
#include "meshops/boolean.h"

#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "meshops/analyzer.h"
#include "meshops/clip_faces.h"
#include "meshops/coplanar/planes.h"
#include "meshops/coplanar/resolve.h"
#include "meshops/fixer.h"
#include "meshops/job.h"
#include "meshops/parallel.h"
#include "meshops/simplifier.h"
#include "meshops/structure.h"

namespace meshops::boolean {

namespace {

enum class Op { Union, Subtract, Intersect };

// Operand triangles from which both inside-test structures are built at once.
constexpr std::size_t kParallelCaches = 8192;

Aabb position_box(const Mesh& m) {
  Aabb b;
  for (const Vec3& p : m.positions) b.add(p);
  return b;
}

// Inclusive: boxes that only touch meet; an empty box meets none.
bool boxes_meet(const Aabb& a, const Aabb& b) {
  return !(a.higher.x < b.lower.x || b.higher.x < a.lower.x || a.higher.y < b.lower.y || b.higher.y < a.lower.y ||
           a.higher.z < b.lower.z || b.higher.z < a.lower.z);
}

// Meaningful only for boxes that meet; otherwise lower exceeds higher on some axis. The ranges 0
// to 4 and 3 to 9 give 3 to 4, and boxes that just touch give a range of zero width.
Aabb common_box(const Aabb& a, const Aabb& b) {
  Aabb r;
  r.lower = {max_num(a.lower.x, b.lower.x), max_num(a.lower.y, b.lower.y), max_num(a.lower.z, b.lower.z)};
  r.higher = {min_num(a.higher.x, b.higher.x), min_num(a.higher.y, b.higher.y), min_num(a.higher.z, b.higher.z)};
  return r;
}

Mesh pairwise(Op op, const Mesh& a_in, const Mesh& b_in, const BooleanOptions& options) {
  // Faces that both operands share on one plane are resolved in the plane's
  // 2D frame, unless the request asks for the clipper's own coplanar rule or
  // the operands' boxes do not even touch.
  std::optional<coplanar_planes::CoplanarPlanes> planes;
  if (options.ph != kPhImplicit) {
    const Aabb box_a = position_box(a_in), box_b = position_box(b_in);
    if (boxes_meet(box_a, box_b)) planes.emplace(common_box(box_a, box_b));
  }

  // The snapped copies stand for the operands for the rest of the step; the
  // plane state knows them by identity, so they stay where they are.
  std::optional<std::pair<std::unique_ptr<Mesh>, std::unique_ptr<Mesh>>> snapped;
  const Mesh* pa = &a_in;
  const Mesh* pb = &b_in;
  if (planes) {
    // The operand named first here is also the first side below: a for a subtraction, b otherwise.
    // The pair comes back in argument order, hence the crossed assignment in the other branch.
    // Keep this order, the sides and the two resolved sets in step.
    if (op == Op::Subtract) {
      snapped = planes->snap_onto_shared_planes(a_in, b_in);
      if (snapped) pa = snapped->first.get(), pb = snapped->second.get();
    } else {
      snapped = planes->snap_onto_shared_planes(b_in, a_in);
      if (snapped) pb = snapped->first.get(), pa = snapped->second.get();
    }
  }
  // Use only a and b from here on. When snapping took place they live in `snapped`, and the caches
  // and sides are built on them, so it must outlast both clips.
  const Mesh& a = *pa;
  const Mesh& b = *pb;

  UnifiedMaterials u = unify_materials(a, b);
  const bool with_normals = a.normals || b.normals;
  const bool single_material = !a.materials && !b.materials;
  const bool with_uvs = a.uvs || b.uvs;
  // The two inside-test structures do not depend on each other: on the pool
  // they are built side by side, each with its own parallel box hierarchy.
  std::optional<cache::TriangleCache> built_a, built_b;
  par::invoke(
      par::policy_for(a.triangles.size() + b.triangles.size(), kParallelCaches),
      [&] { built_a.emplace(cache::TriangleCache::with_rule(a, options.rule)); },
      [&] { built_b.emplace(cache::TriangleCache::with_rule(b, options.rule)); });
  const cache::TriangleCache& cache_a = *built_a;
  const cache::TriangleCache& cache_b = *built_b;

  // One operand's share of the work: its mesh, the inside-test structure of the other operand, and
  // which part survives. It holds pointers only, so the meshes, caches and remaps must outlive it.
  struct Side {
    const Mesh* mesh;
    const cache::TriangleCache* cutter;
    clip::ClipOptions options;
    bool keep_inside;
  };
  Side first, second;
  // A subtraction keeps what of a lies outside b, and what of b lies inside a as the wall of the
  // cavity. The other two operations treat both sides alike: a union keeps the outside parts, an
  // intersection the inside ones.
  if (op == Op::Subtract) {
    first = {&a, &cache_b, {&u.remap_a, true, true, false}, false};
    second = {&b, &cache_a, {&u.remap_b, true, false, true}, true};
  } else {
    const bool inside = op == Op::Intersect;
    first = {&b, &cache_a, {&u.remap_b, false, true, false}, inside};
    // No remap is given for a: unify_materials puts a's materials at the front of the merged list
    // in their own order, so its indices already fit.
    second = {&a, &cache_b, {nullptr, true, true, false}, inside};
  }

  std::vector<clip::Fragment> fragments;
  std::optional<clip::IndexSet> first_handled, second_handled;
  if (planes) {
    const coplanar_resolve::CoplanarOperand side0{first.mesh, first.cutter, &first.options, first.keep_inside};
    const coplanar_resolve::CoplanarOperand side1{second.mesh, second.cutter, &second.options, second.keep_inside};
    coplanar_resolve::CoplanarResolution r = coplanar_resolve::resolve_coplanar_planes(side0, side1, *planes);
    fragments = std::move(r.fragments);
    first_handled = std::move(r.resolved[0]);
    second_handled = std::move(r.resolved[1]);
    planes.reset();
  }
  // Triangles settled in the coplanar stage are passed as handled, or they would contribute
  // fragments twice. The final triangle order is coplanar fragments, then the first side's, then
  // the second's.
  std::vector<clip::Fragment> more = clip::clip_to_fragments(*first.cutter, *first.mesh, first.keep_inside,
                                                             first.options, first_handled ? &*first_handled : nullptr);
  fragments.reserve(fragments.size() + more.size());
  for (clip::Fragment& f : more) fragments.push_back(std::move(f));
  more = clip::clip_to_fragments(*second.cutter, *second.mesh, second.keep_inside, second.options,
                                 second_handled ? &*second_handled : nullptr);
  fragments.reserve(fragments.size() + more.size());
  for (clip::Fragment& f : more) fragments.push_back(std::move(f));
  std::vector<clip::Fragment>().swap(more);
  job::Held held;
  held.set(fragments.size() * clip::kFragmentBytes);
  return fragments_to_mesh(std::move(u.merged), std::move(fragments), with_normals, single_material, with_uvs);
}

// An empty list gives no mesh, and a single mesh is copied and only cleaned up. For a subtraction,
// each later mesh is taken away from what the earlier ones left.
std::optional<Mesh> fold(Op op, const std::vector<Mesh>& meshes, const BooleanOptions& options) {
  if (meshes.empty()) return std::nullopt;
  Mesh acc = meshes.front().clone();
  for (std::size_t i = 1; i < meshes.size(); ++i) {
    job::tick();
    // Counted before the step, because acc is about to be replaced and the growth check needs the
    // size of what went in.
    const std::uint64_t n = meshes[i].triangles.size() + acc.triangles.size();
    acc = pairwise(op, acc, meshes[i], options);
    if (std::optional<Mesh> smaller = simplify_if_exploded(acc, n)) acc = std::move(*smaller);
  }
  // The clean-up answers nothing only for a result without triangles.
  if (acc.triangles.empty()) return acc;
  return cleanup_csg_result(std::move(acc));
}

}  // namespace

std::optional<Mesh> union_n(const std::vector<Mesh>& meshes, const BooleanOptions& options) {
  return fold(Op::Union, meshes, options);
}
std::optional<Mesh> subtract_n(const std::vector<Mesh>& meshes, const BooleanOptions& options) {
  return fold(Op::Subtract, meshes, options);
}
std::optional<Mesh> intersect_n(const std::vector<Mesh>& meshes, const BooleanOptions& options) {
  return fold(Op::Intersect, meshes, options);
}
Mesh union2(const Mesh& a, const Mesh& b, const BooleanOptions& options) { return pairwise(Op::Union, a, b, options); }
Mesh subtract2(const Mesh& a, const Mesh& b, const BooleanOptions& options) {
  return pairwise(Op::Subtract, a, b, options);
}
Mesh intersect2(const Mesh& a, const Mesh& b, const BooleanOptions& options) {
  return pairwise(Op::Intersect, a, b, options);
}

Mesh fragments_to_mesh(std::vector<json::Value> mats, std::vector<clip::Fragment> fragments, bool with_normals,
                       bool single_material, bool with_uvs) {
  Mesh m;
  m.mats = std::move(mats);
  // No material indices are written in this case, so nothing could refer to the entries after the
  // first.
  if (single_material && m.mats.size() > 1) m.mats.resize(1);
  const std::size_t n = fragments.size();
  m.positions.reserve(3 * n);
  m.triangles.reserve(n);
  std::vector<std::uint32_t> materials;
  std::vector<Vec3> normals;
  std::vector<Uv> uvs;
  if (!single_material) materials.reserve(3 * n);
  if (with_normals) normals.reserve(3 * n);
  if (with_uvs) uvs.reserve(3 * n);
  for (const clip::Fragment& f : fragments) {
    if (f.vertices.size() < 3) continue;
    const clip::TempVertex* v = f.vertices.data();
    std::optional<Vec3> face_normal;
    if (with_normals) {
      const Vec3 &p0 = v[0].position, &p1 = v[1].position, &p2 = v[2].position;
      const Vec3 c = (p1 - p0).cross(p2 - p0);
      const double L = max_num(max_num((p1 - p0).length(), (p2 - p0).length()), (p2 - p1).length());
      // The cross product's length is twice the area, so divided by the longest edge L it is the
      // triangle's height over that edge. A face normal is taken only when this height exceeds
      // 1e-7 of L, with a floor of 1e-15. For L = 2 the length must exceed 4e-7, a height of 2e-7;
      // thinner slivers have no dependable direction.
      const double len = c.length();
      if (c.length_sq() > 0.0 && len > L * max_num(1e-7 * L, 1e-15)) face_normal = c / len;
    }
    // Taken from the positions written so far, not from the fragment's index, since short
    // fragments are skipped. After two kept fragments the next one gets vertices 6, 7 and 8.
    const std::uint32_t base = static_cast<std::uint32_t>(m.positions.size());
    for (int k = 0; k < 3; ++k) {
      m.positions.push_back(v[k].position);
      if (!single_material) materials.push_back(v[k].material);
      // A vertex without a normal of its own gets the face normal, or a zero vector on a sliver,
      // so that the array stays parallel to the positions.
      if (with_normals) normals.push_back(v[k].normal ? *v[k].normal : (face_normal ? *face_normal : Vec3{}));
      if (with_uvs) uvs.push_back(v[k].uv ? *v[k].uv : Uv{});
    }
    m.triangles.push_back({base, base + 1, base + 2});
  }
  fragments.clear();
  if (!single_material) m.materials = std::move(materials);
  if (with_normals) m.normals = std::move(normals);
  if (with_uvs) m.uvs = std::move(uvs);
  return m;
}

namespace {
void simplify_minimal(MeshStructure& s) {
  simplifier::SimplifyOptions options;
  options.minimal = true;
  simplifier::Simplifier(s).simplify(options);
}
}  // namespace

// No value means that the caller should keep its mesh. Results of up to 200 triangles are left
// alone, as is growth within about a tenth: from 1000 input triangles, 1050 stay as they are and
// 1200 are simplified.
std::optional<Mesh> simplify_if_exploded(const Mesh& mesh, std::uint64_t input_triangles) {
  const std::size_t T = mesh.triangles.size();
  if (T < 201) return std::nullopt;
  if (static_cast<double>(input_triangles) * 1.1 >= static_cast<double>(T)) return std::nullopt;
  MeshStructure s = MeshStructure::from_mesh(mesh);
  simplify_minimal(s);
  return std::move(s).take_mesh();
}

std::optional<Mesh> cleanup_csg_result(const Mesh& mesh) {
  if (mesh.triangles.empty()) return std::nullopt;
  // The explicit copy is a temporary, so this picks the overload below instead of calling itself.
  return cleanup_csg_result(Mesh(mesh));
}

std::optional<Mesh> cleanup_csg_result(Mesh&& mesh) {
  if (mesh.triangles.empty()) return std::nullopt;
  MeshStructure s = MeshStructure::from_mesh(std::move(mesh));
  const double d = s.weld_distance();
  fixer::Fixer(s, 2.0 * d).remove_degenerate_triangles();
  // The whole list is gathered before the first deletion, so the search never sees a half-changed
  // structure.
  const std::vector<std::uint32_t> repeats = Analyzer(s).duplicate_triangles();
  for (std::uint32_t t : repeats) s.delete_triangle(t);
  simplify_minimal(s);
  // An edge of one piece can still run along a chain of shorter edges of its
  // neighbours; split at their ends, every directed edge meets one reverse edge.
  fixer::split_t_junctions(s, 2.0 * d);
  // A sliver's hole of three edges can still be open: its triangle closes it.
  fixer::close_triangle_holes(s);
  return std::move(s).take_mesh();
}

}  // namespace meshops::boolean
