// One two-operand boolean step run with the shared-plane resolution, for
// tests: the pieces assembled as the boolean steps assemble them.
#pragma once

#include <algorithm>

#include "meshops/boolean.h"
#include "meshops/boolean_materials.h"
#include "meshops/clip_faces.h"
#include "meshops/coplanar/planes.h"
#include "meshops/coplanar/resolve.h"

namespace meshops::coplanar_testing {

using coplanar_planes::CoplanarPlanes;

// One two-operand step with the shared-plane resolution, assembled as the
// boolean steps do: resolution pieces, then side 0's clipped pieces, then
// side 1's, then the result clean-up.
enum class Op { Union, Subtract, Intersect };

// fallbacks, when given, receives the number of planes given up.
inline Mesh step(Op op, const Mesh& a, const Mesh& b, std::size_t* fallbacks = nullptr) {
  Aabb ba, bb;
  for (const Vec3& p : a.positions) ba.add(p);
  for (const Vec3& p : b.positions) bb.add(p);
  Aabb overlap;
  overlap.lower = {std::max(ba.lower.x, bb.lower.x), std::max(ba.lower.y, bb.lower.y), std::max(ba.lower.z, bb.lower.z)};
  overlap.higher = {std::min(ba.higher.x, bb.higher.x), std::min(ba.higher.y, bb.higher.y),
                    std::min(ba.higher.z, bb.higher.z)};
  CoplanarPlanes planes(overlap);
  Mesh A = a.clone(), B = b.clone();
  if (op == Op::Subtract) {
    if (auto c = planes.snap_onto_shared_planes(a, b)) {
      A = *c->first;
      B = *c->second;
      planes.shared = coplanar_planes::SharedCache{&A, &B, planes.shared->planes};
    }
  } else if (auto c = planes.snap_onto_shared_planes(b, a)) {
    B = *c->first;
    A = *c->second;
    planes.shared = coplanar_planes::SharedCache{&B, &A, planes.shared->planes};
  }
  boolean::UnifiedMaterials u = boolean::unify_materials(A, B);
  const auto cache_a = cache::TriangleCache::with_rule(A, cache::InsideRule::Parity);
  const auto cache_b = cache::TriangleCache::with_rule(B, cache::InsideRule::Parity);
  clip::ClipOptions o0, o1;
  coplanar_resolve::CoplanarOperand s0, s1;
  if (op == Op::Subtract) {
    o0 = {&u.remap_a, true, true, false};
    o1 = {&u.remap_b, true, false, true};
    s0 = {&A, &cache_b, &o0, false};
    s1 = {&B, &cache_a, &o1, true};
  } else {
    const bool inside = op == Op::Intersect;
    o0 = {&u.remap_b, false, true, false};
    o1 = {nullptr, true, true, false};
    s0 = {&B, &cache_a, &o0, inside};
    s1 = {&A, &cache_b, &o1, inside};
  }
  coplanar_resolve::CoplanarResolution r = coplanar_resolve::resolve_coplanar_planes(s0, s1, planes);
  if (fallbacks) *fallbacks = r.fallbacks.size();
  std::vector<clip::Fragment> frags = std::move(r.fragments);
  for (auto* s : {&s0, &s1}) {
    auto more = clip::clip_to_fragments(*s->cache, *s->mesh, s->keep_inside, *s->clip, &r.resolved[s == &s0 ? 0 : 1]);
    for (auto& f : more) frags.push_back(std::move(f));
  }
  Mesh m = boolean::fragments_to_mesh(u.merged, std::move(frags), A.normals || B.normals,
                                      !A.materials && !B.materials, A.uvs || B.uvs);
  return boolean::cleanup_csg_result(m).value_or(Mesh{});
}

}  // namespace meshops::coplanar_testing
