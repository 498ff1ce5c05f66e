/*
 * Lowers a mesh's triangle count until a target is met, the passes run out or a pass removes
 * nothing. simplify turns the options into min_normal_dot and a target, then collapse_loop repeats
 * edge_collapse_pass, which pulls neighbouring positions together where shape and attributes
 * allow. In minimal mode the same loop runs first, and sweeps then re-triangulate nearly flat
 * patches around each position with fewer triangles. The shape and grouping tests read
 * min_normal_dot, so set_tolerance has to run before them. The passes also share the clock stamps
 * in asked_ and the reusable buffers in scratch, so calls on one object must not overlap.
 */
#include "meshops/simplifier.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "meshops/geom2d.h"
#include "meshops/job.h"
#include "meshops/json.h"

namespace meshops::simplifier {

namespace {

bool contains(const std::vector<std::uint32_t>& list, std::uint32_t x) {
  return std::find(list.begin(), list.end(), x) != list.end();
}

// The degenerate rule: twice the area no more than 1e-7 of the longest edge squared.
bool too_thin(const Vec3& c, double L) { return !(c.dot(c) > 0.0) || c.length() <= L * max_num(1e-7 * L, 1e-15); }

// Gives the zero vector when the length is too small to divide by. In triangulate_position_loop a
// zero axis flattens the outline to no area, which is then rejected.
Vec3 unit_or_zero(const Vec3& v) {
  const double l = v.length();
  return l < 2.220446049250313e-16 ? Vec3{} : v / l;
}

}  // namespace

Simplifier::Simplifier(MeshStructure& s) : structure(s) {
  // Triangles already deleted are left out, so a target ratio is measured against what was live at
  // construction, even when simplify is called again later.
  initial_triangle_count = s.triangles.size() - static_cast<std::size_t>(s.deleted_count);
  material_keys.reserve(s.mats.size());
  for (const json::Value& m : s.mats) {
    // Materials are told apart by their JSON text: emplace keeps the first id when the text is
    // already there. A list A, B, A gets the keys 0, 1, 0, so the two A entries count as one
    // material.
    auto [it, fresh] = material_key_ids.emplace(json::to_text(m), static_cast<std::uint32_t>(material_key_ids.size()));
    (void)fresh;
    material_keys.push_back(it->second);
  }
}

// A missing normal_tolerance keeps the value already held, while min_normal_dot is worked out
// afresh on each call.
void Simplifier::set_tolerance(const SimplifyOptions& o) {
  if (o.normal_tolerance) normal_tolerance = *o.normal_tolerance;
  // For unit normals the squared distance is 2 - 2 * dot, so normals at most the tolerance apart
  // have a dot product of at least 1 - tolerance^2 / 2. A tolerance of 0.1 gives 0.995.
  min_normal_dot = 1.0 - normal_tolerance * normal_tolerance / 2.0;
  // A positive angle overrides the tolerance: 60 degrees gives a limit of 0.5. Zero, negative and
  // not-a-number angles leave the limit above in place.
  if (o.max_angle_degrees && *o.max_angle_degrees > 0.0)
    min_normal_dot = std::cos(*o.max_angle_degrees * 3.141592653589793 / 180.0);
}

// An absolute count wins over a ratio. With neither the target is 0, which means going on until
// nothing more can be removed.
std::size_t Simplifier::target_of(const SimplifyOptions& o) const {
  if (o.target_triangles) return *o.target_triangles;
  if (!o.target_ratio) return 0;
  const double t = std::floor(static_cast<double>(initial_triangle_count) * *o.target_ratio);
  // Written as a negation so that not-a-number ends here too, along with zero and negative
  // products.
  if (!(t > 0.0)) return 0;
  // Converting a double that does not fit into size_t is undefined, so large products are clamped
  // before the cast.
  if (t >= static_cast<double>(std::numeric_limits<std::size_t>::max())) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(t);
}

// Returns the live triangle count after at most `passes` passes. A pass that removes nothing ends
// the loop early, since another would find the same mesh.
std::size_t Simplifier::collapse_loop(std::size_t target, std::size_t passes) {
  std::size_t count = live();
  if (passes == 0 || count <= target) return count;
  // Only these passes change the structure while they run, so what they
  // remember of each other holds.
  asked_.active = true;
  // Stamp 0 means never asked, so the first pass looks at each position. The clock restarts with
  // the stamps because only their order matters.
  asked_.asked.assign(structure.positions.size(), 0);
  asked_.touched.assign(structure.positions.size(), 0);
  asked_.clock = 0;
  for (std::size_t pass = 1;; ++pass) {
    const std::size_t removed = edge_collapse_pass(target);
    if (removed == 0) break;
    count -= removed;
    if (pass >= passes || count <= target) break;
  }
  // Switched off so that a pass run outside this loop does not trust stamps that other changes
  // have made stale.
  asked_.active = false;
  return count;
}

std::size_t Simplifier::simplify(const SimplifyOptions& options) {
  set_tolerance(options);
  if (options.minimal) return minimize_coplanar_faces(options);
  return collapse_loop(target_of(options), options.max_passes.value_or(1000));
}

// Tries moving o onto k: each remaining triangle of o's fan is redrawn with k's point in place of
// o's, and must neither become too thin nor turn its normal past min_normal_dot. edge_triangles
// must already hold the triangles on the edge k-o; they are skipped because the collapse flattens
// them.
bool Simplifier::collapse_keeps_shape(std::uint32_t k, std::uint32_t o) const {
  const MeshStructure& s = structure;
  const Vec3 P = s.positions[k].point;
  for (std::uint32_t t : s.positions[o].triangles) {
    if (contains(edge_triangles, t) || s.is_deleted(t)) continue;
    const std::optional<Vec3> n = s.normal_from_tri(t);
    // A triangle without a normal has no direction to preserve, so it does not block the collapse.
    if (!n) continue;
    Vec3 c3[3];
    for (int i = 0; i < 3; ++i) {
      const std::uint32_t q = s.corner_position(t, i);
      c3[i] = q == o ? P : s.positions[q].point;
    }
    const Vec3 e1 = c3[1] - c3[0], e2 = c3[2] - c3[0];
    const Vec3 c = e1.cross(e2);
    const double L = max_num(max_num(e1.length(), e2.length()), (e2 - e1).length());
    if (too_thin(c, L)) return false;
    if (n->dot(c / c.length()) < min_normal_dot) return false;
  }
  return true;
}

// Splits p's fan into nearly flat groups and asks patch_attributes_affine about each. A fan with
// no live triangle, or with a triangle that has no normal, counts as unsafe.
bool Simplifier::material_collapse_safe(std::uint32_t p) {
  const MeshStructure& s = structure;
  std::vector<Vec3> normals;
  std::vector<std::vector<std::uint32_t>> groups;
  bool any = false;
  for (std::uint32_t t : s.positions[p].triangles) {
    if (s.is_deleted(t)) continue;
    any = true;
    const std::optional<Vec3> n = s.normal_from_tri(t);
    if (!n) return false;
    // First fit: a triangle joins the first group whose normal is close enough. The group keeps
    // its first triangle's normal, so the outcome depends on fan order and two members may differ
    // by more than the limit.
    std::size_t g = 0;
    while (g < normals.size() && !(normals[g].dot(*n) >= min_normal_dot)) ++g;
    if (g == normals.size()) {
      normals.push_back(*n);
      groups.emplace_back();
    }
    groups[g].push_back(t);
  }
  if (!any) return false;
  Scratch fresh;
  for (const std::vector<std::uint32_t>& g : groups)
    if (!patch_attributes_affine(g, fresh)) return false;
  return true;
}

// Walks the positions and tries to pull each neighbour o into k, returning how many triangles were
// deleted. The target is checked between collapses, so the count can end just below it: 100 live
// triangles with a target of 99 end at 98 if the collapse deletes two.
std::size_t Simplifier::edge_collapse_pass(std::size_t target) {
  MeshStructure& s = structure;
  const std::size_t live0 = live();
  const std::uint64_t d0 = s.deleted_count;
  if (live0 <= target || s.positions.empty()) return 0;
  std::size_t now = live0;
  std::vector<std::uint32_t> neighbours, fan;
  // Whether a position is complete, remembered until the structure changes:
  // an entry holds (epoch << 1 | answer), and each collapse starts an epoch.
  std::vector<std::uint32_t> known(s.positions.size(), 0);
  // Starts at 1 so that the zeroed entries, which read as epoch 0, do not pass for remembered
  // answers.
  std::uint32_t epoch = 1;
  auto complete = [&](std::uint32_t p) {
    if (p >= known.size()) return s.is_position_complete(p);
    std::uint32_t& m = known[p];
    if ((m >> 1) == epoch) return (m & 1u) != 0;
    const bool c = s.is_position_complete(p);
    // In epoch 3 a yes is stored as 7: shifted right it gives 3 again, and its low bit is the
    // answer.
    m = (epoch << 1) | (c ? 1u : 0u);
    return c;
  };
  // Whether asking position k again would find what it found when last
  // asked: what it finds depends only on the fans of k and its neighbours
  // (and their triangles), and every collapse marks the corners of the
  // triangles it changes or deletes. A position that found a collapse was
  // itself marked, so one passed over finds none again.
  const bool remember = asked_.active && asked_.asked.size() == s.positions.size();
  auto unchanged = [&](std::uint32_t k) {
    const std::uint64_t at = asked_.asked[k];
    if (at == 0 || asked_.touched[k] > at) return false;
    s.connected_positions_into(k, neighbours);
    for (std::uint32_t o : neighbours)
      if (asked_.touched[o] > at) return false;
    return true;
  };
  for (std::uint32_t k = 0; k < s.positions.size(); ++k) {
    job::tick();
    if (remember) {
      if (unchanged(k)) continue;
      // Stamped before the work, so a collapse made at k gets a later stamp. Asked at 5 and
      // changed at 6, k is asked again in the next pass.
      asked_.asked[k] = ++asked_.clock;
    }
    if (s.positions[k].triangles.empty() || !complete(k)) continue;
    s.connected_positions_into(k, neighbours);
    // The list is taken once, but each collapse changes the fan. Entries are therefore tested
    // again below, and one that no longer shares an edge with k fails the count of edge triangles.
    for (std::uint32_t o : neighbours) {
      if (now <= target) return static_cast<std::size_t>(s.deleted_count - d0);
      if (s.positions[o].triangles.empty() || !complete(o) || o == k) continue;
      s.adjacent_triangles_into(k, o, edge_triangles);
      std::size_t proper = 0;
      for (std::uint32_t t : edge_triangles) proper += s.normal_from_tri(t) ? 1 : 0;
      // Only an edge between exactly two triangles with normals may collapse. Border edges and
      // edges where three or more such triangles meet are left alone.
      if (proper != 2) continue;
      if (!collapse_keeps_shape(k, o)) continue;
      // Attributes are checked at both ends because both fans are redrawn or bordered by the
      // change. A purely geometric structure skips this.
      if (!s.geometric && (!material_collapse_safe(o) || !material_collapse_safe(k))) continue;
      if (remember) {
        // The collapse changes k's fan and every triangle of o's fan (the
        // triangles it deletes afterwards among them).
        const std::uint64_t now_at = ++asked_.clock;
        // The stamps go on before the collapse, while o's fan still lists the triangles about to
        // change. If the collapse is then refused, the cost is only a needless second look.
        asked_.touched[k] = now_at;
        for (std::uint32_t t : s.positions[o].triangles)
          for (int c = 0; c < 3; ++c) asked_.touched[s.corner_position(t, c)] = now_at;
      }
      const bool collapsed = s.force_collapse_positions(k, o);
      // A refused collapse may still have touched the structure.
      if (++epoch == (1u << 31)) {
        // At 2^31 the shifted epoch would no longer fit in 32 bits, and old entries could match a
        // restarted epoch, so they are wiped first.
        std::fill(known.begin(), known.end(), 0u);
        epoch = 1;
      }
      if (!collapsed) continue;
      // Walks a copy, so that deleting triangles cannot disturb the iteration.
      fan = s.positions[k].triangles;
      for (std::uint32_t t : fan) {
        if (s.is_deleted(t)) continue;
        const std::uint32_t a = s.corner_position(t, 0), b = s.corner_position(t, 1), c = s.corner_position(t, 2);
        // Two corners at one position leave no area, so the triangle goes. It counts towards the
        // result through deleted_count, like those the collapse itself removed.
        if (a == b || b == c || c == a) s.delete_triangle(t);
      }
      now = live0 - static_cast<std::size_t>(s.deleted_count - d0);
    }
    if (now <= target) break;
  }
  return static_cast<std::size_t>(s.deleted_count - d0);
}

// Gives equal keys to materials with equal JSON text. An index past the list uses the key of a
// material whose text is that very number, if there is one; otherwise it gets 2^32 + i, which
// cannot collide with the 32-bit ids.
std::uint64_t Simplifier::material_key(std::uint32_t i) const {
  if (i < material_keys.size()) return material_keys[i];
  auto it = material_key_ids.find(std::to_string(i));
  if (it != material_key_ids.end()) return it->second;
  return (1ull << 32) + i;
}

// Tells whether a patch can lose vertices without changing how it looks: its vertices must share
// one material key and, if that material has a texture, their texture coordinates must be an
// affine function of position in the patch's plane. The first triangle's normal stands for the
// whole patch.
bool Simplifier::patch_attributes_affine(const std::vector<std::uint32_t>& tris, Scratch& sc) const {
  const MeshStructure& s = structure;
  if (tris.empty()) return true;
  const std::optional<Vec3> n = s.normal_from_tri(tris.front());
  if (!n) return false;
  std::vector<std::uint32_t>& verts = sc.patch_vertices;
  verts.clear();
  for (std::uint32_t t : tris)
    for (std::uint32_t v : s.triangles[t])
      if (!contains(verts, v)) verts.push_back(v);
  if (!s.materials) return true;
  const std::vector<std::uint32_t>& mat = *s.materials;
  // Keys are compared rather than indices, so duplicate entries in the material list do not block
  // a merge.
  const std::uint64_t key = material_key(mat[verts.front()]);
  for (std::uint32_t v : verts)
    if (material_key(mat[v]) != key) return false;
  if (!s.uvs) return true;
  const std::uint32_t m = mat[verts.front()];
  if (m >= s.mats.size()) return true;
  const json::Value* tex = s.mats[m].is_object() ? s.mats[m].find("texture") : nullptr;
  if (!tex || !tex->is_string() || tex->as_string().empty()) return true;
  // Picks a helper axis well away from the normal, which keeps the cross product's length above
  // about 0.43 and the division below sound.
  const Vec3 r = std::fabs(n->x) > 0.9 ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
  Vec3 u = n->cross(r);
  u = u / u.length();
  Vec3 v = n->cross(u);
  v = v / v.length();
  std::vector<std::array<double, 4>>& smp = sc.patch_samples;
  smp.clear();
  for (std::uint32_t x : verts) {
    const Vec3& p = s.vertex_points[x];
    const Uv& t = (*s.uvs)[x];
    // Each sample holds the two plane coordinates followed by the two texture coordinates, which
    // is why the fit below runs k over 2 and 3.
    smp.push_back({p.dot(u), p.dot(v), static_cast<double>(t.u), static_cast<double>(t.v)});
  }
  const std::array<double, 4>& a0 = smp[0];
  // The fit needs three samples off one line: the first, one at a distance from it, and one off
  // the line through both. If there are none, no plane can be fitted and the patch is accepted.
  std::size_t i1 = 1;
  while (i1 < smp.size() && !(std::hypot(smp[i1][0] - a0[0], smp[i1][1] - a0[1]) > 1e-9)) ++i1;
  if (i1 >= smp.size()) return true;
  const std::array<double, 4>& a1 = smp[i1];
  std::size_t i2 = i1 + 1;
  while (i2 < smp.size() && !(std::fabs((a1[0] - a0[0]) * (smp[i2][1] - a0[1]) - (a1[1] - a0[1]) * (smp[i2][0] - a0[0])) > 1e-9))
    ++i2;
  if (i2 >= smp.size()) return true;
  const std::array<double, 4>& a2 = smp[i2];
  for (int k = 2; k < 4; ++k) {
    double largest = 0.0;
    for (const auto& q : smp) largest = max_num(largest, std::fabs(q[k]));
    // The allowance grows with the coordinates: a largest value of 50 permits an error of 0.005,
    // unless uv_tolerance is larger.
    const double tau = max_num(uv_tolerance, 1e-4 * largest);
    // Cramer's rule for value = a * x + b * y + c. The third sample was chosen by this same
    // expression, so det is not near zero. Values 0, 1, 0 at (0,0), (2,0), (0,2) give det 4, a
    // 0.5, b 0 and c 0, so a sample at (1,1) must be close to 0.5.
    const double det = (a1[0] - a0[0]) * (a2[1] - a0[1]) - (a1[1] - a0[1]) * (a2[0] - a0[0]);
    const double a = ((a1[k] - a0[k]) * (a2[1] - a0[1]) - (a2[k] - a0[k]) * (a1[1] - a0[1])) / det;
    const double b = ((a2[k] - a0[k]) * (a1[0] - a0[0]) - (a1[k] - a0[k]) * (a2[0] - a0[0])) / det;
    const double c = a0[k] - a * a0[0] - b * a0[1];
    for (const auto& q : smp)
      if (std::fabs(a * q[0] + b * q[1] + c - q[k]) > tau) return false;
  }
  return true;
}

// Projects the loop onto the plane of N and cuts it into triangles of position indices, or gives
// nothing if no cut covers the outline. The winding of the result is not settled here; the caller
// turns each triangle to face N.
std::optional<std::vector<std::array<std::uint32_t, 3>>> Simplifier::triangulate_position_loop(
    const std::vector<std::uint32_t>& loop, const Vec3& N) const {
  const Vec3 h = std::fabs(N.dot(Vec3{1, 0, 0})) > 0.9 ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
  const Vec3 u = unit_or_zero(N.cross(h));
  const Vec3 v = unit_or_zero(N.cross(u));
  std::vector<Vec2> pts;
  pts.reserve(loop.size());
  for (std::uint32_t p : loop) {
    const Vec3& P = structure.positions[p].point;
    pts.push_back({P.dot(u), P.dot(v)});
  }
  double S = 0.0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const Vec2& prev = pts[i == 0 ? pts.size() - 1 : i - 1];
    // Shoelace sum, twice the signed area: a unit square gives 2 or -2 depending on direction.
    S += prev.x * pts[i].y - pts[i].x * prev.y;
  }
  const double area = std::fabs(S) / 2.0;
  if (area < 1e-12) return std::nullopt;
  const double tol = max_num(area * 1e-6, 1e-12);
  std::vector<std::uint32_t> positions = loop;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) {
      // The second attempt runs the outline the other way. Points and positions are reversed
      // together because the returned indices are used in both.
      std::reverse(pts.begin(), pts.end());
      std::reverse(positions.begin(), positions.end());
    }
    std::optional<std::vector<std::size_t>> r = geom2d::triangulate_polygon(pts);
    if (!r || r->size() < 3 || r->size() % 3 != 0) continue;
    std::vector<std::array<std::uint32_t, 3>> out;
    double sum = 0.0;
    for (std::size_t t = 0; t < r->size(); t += 3) {
      const std::size_t i = (*r)[t], j = (*r)[t + 1], k = (*r)[t + 2];
      out.push_back({positions[i], positions[j], positions[k]});
      sum += std::fabs((pts[j] - pts[i]).cross(pts[k] - pts[i])) / 2.0;
    }
    // Triangles that overlap or spill outside the outline add up to more than its area, and gaps
    // to less, so the sum must match.
    if (std::fabs(sum - area) <= tol) return out;
  }
  return std::nullopt;
}

// Replaces the nearly flat triangles T around centre with fewer ones over the same outline and
// returns how many were saved. Every test comes before the first deletion, so a result of 0 leaves
// the structure as it was.
std::size_t Simplifier::reduce_patch_at_vertex(std::uint32_t centre, const std::vector<std::uint32_t>& T,
                                               const Vec3& N) {
  MeshStructure& s = structure;
  const std::size_t w = T.size();
  // A patch replaces w triangles by at least one fewer than its outline's
  // corners, and an outline has at least three: one triangle never shrinks.
  if (w < 2) return 0;
  if (!s.geometric && !patch_attributes_affine(T, scratch)) return 0;
  auto& edges = scratch.boundary_edges;
  edges.clear();
  for (std::uint32_t t : T) {
    job::tick();
    const std::uint32_t c[3] = {s.corner_position(t, 0), s.corner_position(t, 1), s.corner_position(t, 2)};
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t from = c[k], to = c[(k + 1) % 3];
      // An edge shared by two triangles runs in opposite directions and cancels, leaving the
      // outline. Triangles abc and acd drop ca against ac and leave ab, bc, cd, da.
      auto it = std::find(edges.begin(), edges.end(), std::make_pair(to, from));
      if (it != edges.end()) edges.erase(it);
      else edges.emplace_back(from, to);
    }
  }
  if (edges.size() < 3) return 0;
  // Two edges leaving one position mean the outline touches itself, and the walk below could not
  // tell which to follow.
  for (std::size_t i = 0; i < edges.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (edges[i].first == edges[j].first) return 0;
  auto& loop = scratch.loop_positions;
  loop.clear();
  const std::uint32_t start = edges.front().first;
  std::uint32_t current = start;
  do {
    if (loop.size() >= edges.size()) return 0;
    loop.push_back(current);
    auto it = std::find_if(edges.begin(), edges.end(), [&](const auto& e) { return e.first == current; });
    if (it == edges.end()) return 0;
    current = it->second;
  } while (current != start);
  // Edges left over after the loop closes belong to a hole or a separate piece, which a single
  // outline cannot describe.
  if (loop.size() != edges.size()) return 0;

  auto& patch = scratch.patch_loop;
  patch.clear();
  auto at = std::find(loop.begin(), loop.end(), centre);
  // An inner centre is not on the outline and simply disappears. One on the outline may be left
  // out only where the outline runs almost straight through it.
  if (at == loop.end()) {
    patch = loop;
  } else {
    const std::size_t n = loop.size(), i = static_cast<std::size_t>(at - loop.begin());
    const Vec3 P = s.positions[loop[(i + n - 1) % n]].point, C = s.positions[centre].point,
               Q = s.positions[loop[(i + 1) % n]].point;
    const Vec3 d1 = C - P, d2 = Q - C;
    if (!(d1.length() < 1e-12 || d2.length() < 1e-12)) {
      if ((d1 / d1.length()).dot(d2 / d2.length()) < min_normal_dot) return 0;
      const Vec3 e = Q - P;
      // The cross product over the length of e is the distance of C from the line PQ. For P (0,0),
      // C (1,0.1), Q (2,0) it is 0.2 / 2 = 0.1, which must not exceed the weld distance.
      if (!(e.length() < 1e-12) && !(d1.cross(e).length() / e.length() <= s.weld_distance())) return 0;
    }
    for (std::uint32_t p : loop)
      if (p != centre) patch.push_back(p);
  }
  // An outline of n corners yields n - 2 triangles. Six triangles around an inner centre become
  // four, saving two; a patch that would save none is left alone.
  if (patch.size() < 3 || patch.size() - 2 >= w) return 0;
  for (std::size_t i = 0; i < patch.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (patch[i] == patch[j]) return 0;

  std::optional<std::vector<std::array<std::uint32_t, 3>>> tris = triangulate_position_loop(patch, N);
  if (!tris) return 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> vertex_at;
  auto lookup = [&](std::uint32_t p) -> std::optional<std::uint32_t> {
    for (const auto& e : vertex_at)
      if (e.first == p) return e.second;
    return std::nullopt;
  };
  for (std::uint32_t t : T)
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t p = s.corner_position(t, k);
      if (lookup(p)) continue;
      // The first vertex found at a position is used for all new triangles there, even if the
      // patch has several at that place.
      if (std::optional<std::uint32_t> v = s.vertex_index_of_triangle_at_position(t, p)) vertex_at.emplace_back(p, *v);
    }
  std::vector<Tri> fresh;
  for (const auto& [A, B, C] : *tris) {
    const Vec3 &pa = s.positions[A].point, &pb = s.positions[B].point, &pc = s.positions[C].point;
    const Vec3 m = (pb - pa).cross(pc - pa);
    const double L = max_num(max_num((pb - pa).length(), (pc - pa).length()), (pc - pb).length());
    if (too_thin(m, L)) return 0;
    const std::optional<std::uint32_t> va = lookup(A), vb = lookup(B), vc = lookup(C);
    if (!va || !vb || !vc) return 0;
    // Swapping the last two corners turns a triangle that faces away from N.
    fresh.push_back((m / m.length()).dot(N) < 0.0 ? Tri{*va, *vc, *vb} : Tri{*va, *vb, *vc});
  }
  for (std::uint32_t t : T) s.delete_triangle(t);
  for (const Tri& t : fresh) {
    // New triangles go at the end and take the next index. The normals remembered in
    // minimize_coplanar_faces rely on old indices keeping their corners.
    const std::uint32_t id = static_cast<std::uint32_t>(s.triangles.size());
    s.triangles.push_back(t);
    s.add_triangle_to_positions(id);
  }
  return w - fresh.size();
}

// Collapses edges first, then sweeps over the positions merging flat patches. The target is
// checked only after a whole sweep, so the result can fall below it by more than one merge.
std::size_t Simplifier::minimize_coplanar_faces(const SimplifyOptions& options) {
  set_tolerance(options);
  const std::size_t target = target_of(options);
  const std::size_t passes = options.max_passes.value_or(1000);
  std::size_t count = collapse_loop(target, passes);
  if (passes == 0 || count <= target) return count;
  MeshStructure& s = structure;
  // A triangle's normal, found once: the sweeps only delete triangles and
  // append new ones, so a triangle's corners never change under them.
  std::vector<std::uint8_t> normal_known;  // 0 not yet, 1 none, 2 in normal_of
  std::vector<Vec3> normal_of;
  auto normal = [&](std::uint32_t t) -> std::optional<Vec3> {
    if (t >= normal_known.size()) {
      // Merges append triangles, so the first question about a new one grows both lists to the
      // current size.
      normal_known.resize(s.triangles.size(), 0);
      normal_of.resize(s.triangles.size());
    }
    if (normal_known[t] == 0) {
      const std::optional<Vec3> n = s.normal_from_tri(t);
      normal_known[t] = n ? 2 : 1;
      if (n) normal_of[t] = *n;
    }
    if (normal_known[t] == 1) return std::nullopt;
    return normal_of[t];
  };
  // What a position's patches come to depends only on its fan, so a position
  // whose fan has not changed since a sweep found nothing to merge there finds
  // nothing again and is passed over. A merge changes the fans of its
  // triangles' corners (the new triangles use no others), which are asked again.
  std::vector<std::uint8_t> changed(s.positions.size(), 1);
  for (std::size_t sweep = 0;; ++sweep) {
    if (s.positions.empty()) return count;
    std::size_t total = 0;
    for (std::uint32_t p = 0; p < s.positions.size(); ++p) {
      job::tick();
      if (p < changed.size()) {
        if (!changed[p]) continue;
        // Cleared before the work, so that a merge at p can mark it again.
        changed[p] = 0;
      }
      if (s.positions[p].triangles.empty()) continue;
      auto& own = scratch.position_triangles;
      own.clear();
      for (std::uint32_t t : s.positions[p].triangles)
        if (!s.is_deleted(t)) own.push_back(t);
      if (own.size() < 2) continue;
      scratch.group_normals.clear();
      for (auto& g : scratch.group_triangles) g.clear();
      std::size_t groups = 0;
      for (std::uint32_t t : own) {
        const std::optional<Vec3> n = normal(t);
        if (!n) continue;
        std::size_t g = 0;
        while (g < groups && !(scratch.group_normals[g].dot(*n) >= min_normal_dot)) ++g;
        if (g == groups) {
          scratch.group_normals.push_back(*n);
          if (scratch.group_triangles.size() <= groups) scratch.group_triangles.emplace_back();
          ++groups;
        }
        scratch.group_triangles[g].push_back(t);
      }
      for (std::size_t g = 0; g < groups; ++g) {
        if (scratch.group_triangles[g].size() < 2) continue;  // nothing to merge
        // The group is moved out: the pass reuses the scratch buffers.
        std::vector<std::uint32_t>& tris = scratch.patch_triangles;
        tris.swap(scratch.group_triangles[g]);
        // The groups share no triangle, so a merge in one leaves the lists of the later groups
        // valid.
        const std::size_t merged = reduce_patch_at_vertex(p, tris, scratch.group_normals[g]);
        if (merged > 0)
          for (std::uint32_t t : tris)
            for (int k = 0; k < 3; ++k)
              if (const std::uint32_t q = s.corner_position(t, k); q < changed.size()) changed[q] = 1;
        total += merged;
        // Swapped back so that both buffers keep their storage for the next position.
        tris.swap(scratch.group_triangles[g]);
      }
    }
    if (total == 0) return count;
    count -= total;
    if (sweep + 1 >= passes || count <= target) return count;
  }
}

}  // namespace meshops::simplifier
