/*
 * Turns a mesh into an editable structure in which vertices within a weld distance share one
 * position, and each position lists the triangles around it. Loading measures the mesh, welds its
 * points through a grid, fills the triangle lists and drops triangles that collapsed. Edits then
 * mark triangles deleted and append new ones, so numbers hold until the mesh is exported and
 * compacted. The triangle lists, deleted bits and vertex-to-position table have to change
 * together, because the queries read them without rebuilding.
 */
#include "meshops/structure.h"

#include <algorithm>
#include <cmath>

namespace meshops {

// Lays out one segment per lower position by running sums: bounds {2, 0, 3} give starts {0, 2, 2,
// 5} and room for five entries. It has to run before the first push, since it sets the segment
// lengths to zero.
void OrderedListMap::index_edges_by_position(const std::vector<std::uint32_t>& bound) {
  by_position_ = true;
  seg_begin_.resize(bound.size() + 1);
  std::uint32_t total = 0;
  for (std::size_t p = 0; p < bound.size(); ++p) {
    seg_begin_[p] = total;
    total += bound[p];
  }
  seg_begin_[bound.size()] = total;
  seg_len_.assign(bound.size(), 0);
  segs_.resize(total);
}

std::uint32_t* OrderedListMap::find_slot(std::uint64_t key) {
  if (!by_position_) return index_.find(key);
  std::uint64_t lower = key >> kEdgeShift;
  if (lower >= seg_len_.size()) return nullptr;
  std::uint32_t upper = static_cast<std::uint32_t>(key & kEdgeMask);
  std::uint32_t b = seg_begin_[lower], n = seg_len_[lower];
  for (std::uint32_t i = 0; i < n; ++i)
    if (segs_[b + i].upper == upper) return &segs_[b + i].slot;
  return nullptr;
}

// Keeps up to two values inside the slot and moves them to an overflow list at the third, so a
// key's values stay in the order they were pushed.
void OrderedListMap::push(std::uint64_t key, std::uint32_t value) {
  std::uint32_t* slot = find_slot(key);
  if (!slot) {
    std::uint32_t fresh = static_cast<std::uint32_t>(keys_.size());
    if (by_position_) {
      std::uint64_t lower = key >> kEdgeShift;
      // The bounds given beforehand must cover every distinct key of this lower position, as a
      // further one would land in the next segment.
      std::uint32_t at = seg_begin_[lower] + seg_len_[lower]++;
      segs_[at] = {static_cast<std::uint32_t>(key & kEdgeMask), fresh};
      slot = &segs_[at].slot;
    } else {
      slot = index_.insert(key, fresh).first;
    }
    keys_.push_back(key);
    slots_.emplace_back();
  }
  Slot& s = slots_[*slot];
  if (s.n < 2) {
    s.v[s.n] = value;
  } else {
    // From the third value on, v[0] is a list number and no longer a value. Pushing 7, 9 and 12
    // stores 7 and 9 inline, then builds the list {7, 9} and appends 12.
    if (s.n == 2) {
      std::uint32_t more = static_cast<std::uint32_t>(overflow_.size());
      overflow_.push_back({s.v[0], s.v[1]});
      s.v[0] = more;
    }
    overflow_[s.v[0]].push_back(value);
  }
  ++s.n;
}

std::optional<OrderedListMap::List> OrderedListMap::get(std::uint64_t key) const {
  const std::uint32_t* slot = const_cast<OrderedListMap*>(this)->find_slot(key);
  if (!slot) return std::nullopt;
  return List(this, *slot);
}

namespace {
template <class List>
void remove_first(List& list, std::uint32_t value) {
  auto it = std::find(list.begin(), list.end(), value);
  if (it != list.end()) list.erase(it);
}
template <class List>
bool contains(const List& list, std::uint32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}
}  // namespace

MeshStructure MeshStructure::from_mesh(const Mesh& mesh) { return from_mesh(Mesh(mesh)); }

MeshStructure MeshStructure::from_mesh(Mesh&& mesh) {
  MeshStructure s;
  s.geometric = !mesh.materials.has_value();
  s.vertex_points = std::move(mesh.positions);
  s.materials = std::move(mesh.materials);
  s.normals = std::move(mesh.normals);
  s.uvs = std::move(mesh.uvs);
  s.triangles = std::move(mesh.triangles);
  s.mats = std::move(mesh.mats);
  s.deleted.assign((s.triangles.size() + 63) / 64, 0);
  s.deleted_count = 0;
  s.total_deleted = 0;
  s.map_vertices_to_positions();
  // The triangle lists must be filled before the drop, because deleting takes a triangle back out
  // of them and this loop does not look at the deleted bits.
  for (std::uint32_t t = 0; t < s.triangles.size(); ++t) s.add_triangle_to_positions(t);
  s.drop_degenerate_triangles();
  return s;
}

void MeshStructure::measure() {
  aabb = Aabb::empty();
  for (const Vec3& p : vertex_points) aabb.add(p);
  double sum = 0.0;
  std::size_t live = 0;
  for (std::uint32_t t = 0; t < triangles.size(); ++t) {
    if (is_deleted(t)) continue;
    const Vec3& a = vertex_points[triangles[t][0]];
    const Vec3& b = vertex_points[triangles[t][1]];
    const Vec3& c = vertex_points[triangles[t][2]];
    double m = max_num(max_num((a - b).length_sq(), (b - c).length_sq()), (c - a).length_sq());
    sum += std::sqrt(m);
    ++live;
  }
  mean_longest_edge = live ? sum / static_cast<double>(live) : 0.0;
}

// Starts the positions afresh with empty triangle lists, so the caller has to add the triangles
// again. Measuring comes first because the weld distance depends on it.
void MeshStructure::map_vertices_to_positions() {
  measure();
  double w = weld_distance();
  grid = PointGrid(w);
  // A triangle soup (three corners of its own per triangle, as a boolean's
  // pieces come) has about six corners per point on a closed surface, so
  // its grid is sized for a quarter of them; it grows if there are more.
  // The grid's tables shape no answer.
  bool soup = triangles.size() * 3 == vertex_points.size();
  for (std::uint32_t t = 0; soup && t < triangles.size(); ++t)
    soup = triangles[t][0] == 3 * t && triangles[t][1] == 3 * t + 1 && triangles[t][2] == 3 * t + 2;
  grid.reserve(soup ? vertex_points.size() / 4 + 16 : vertex_points.size());
  positions.clear();
  positions.reserve(vertex_points.size());
  vertex_to_position.assign(vertex_points.size(), 0);
  // The grid's lookups miss the cache for nearly every point of a large mesh;
  // asking a few points ahead overlaps those misses.
  constexpr std::uint32_t kAhead = 8;
  const std::uint32_t nv = static_cast<std::uint32_t>(vertex_points.size());
  for (std::uint32_t v = 0; v < nv; ++v) {
    if (v + kAhead < nv) grid.prefetch(vertex_points[v + kAhead]);
    map_vertex(vertex_points[v], v);
  }
}

// The grid is offered the number the next position would get. If it already holds a point close
// enough, the vertex joins that position and takes over its exact coordinates; otherwise the
// position is appended under the offered number, which keeps grid and positions in step.
void MeshStructure::map_vertex(Vec3 point, std::uint32_t v) {
  const std::uint32_t fresh = static_cast<std::uint32_t>(positions.size());
  std::optional<std::uint32_t> q = grid.get_or_put(point, fresh);
  std::uint32_t pos;
  if (q) {
    pos = *q;
    vertex_points[v] = positions[pos].point;
  } else {
    pos = fresh;
    VertexPosition vp;
    vp.point = point;
    positions.push_back(std::move(vp));
  }
  vertex_to_position[v] = pos;
  positions[pos].vertices.push_back(v);
}

// A millionth of the diagonal, but at most a twentieth of the mean longest edge, so that small
// triangles in a large mesh survive. Diagonal 100 and mean edge 0.001 give min(0.0001, 0.00005) =
// 0.00005.
double MeshStructure::weld_distance() const {
  double d = aabb.diagonal();
  double w = max_num(1e-6 * d, 1e-15);
  if (mean_longest_edge > 0.0) w = std::min(w, 0.05 * mean_longest_edge);
  return w;
}

// Closes the gaps left by deleted triangles and unreferenced vertices. Both get new numbers, so
// positions and vertex_to_position are out of date until map_vertices_to_positions runs again.
void MeshStructure::compact() {
  std::vector<Tri> kept;
  kept.reserve(live_triangle_count());
  for (std::uint32_t t = 0; t < triangles.size(); ++t)
    if (!is_deleted(t)) kept.push_back(triangles[t]);
  triangles = std::move(kept);
  std::fill(deleted.begin(), deleted.end(), 0);
  deleted_count = 0;
  const std::uint32_t kUnused = 0xFFFFFFFFu;
  // Used vertices are marked with 0, then numbered in ascending order. With vertices 0, 2 and 4 of
  // five in use, they become 0, 1 and 2.
  std::vector<std::uint32_t> renum(vertex_points.size(), kUnused);
  for (const Tri& t : triangles)
    for (std::uint32_t v : t) renum[v] = 0;
  std::uint32_t next = 0;
  for (auto& r : renum)
    if (r != kUnused) r = next++;
  auto keep_used = [&](auto& list) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (renum[i] != kUnused) list[out++] = list[i];
    list.resize(out);
  };
  keep_used(vertex_points);
  if (materials) keep_used(*materials);
  if (normals) keep_used(*normals);
  if (uvs) keep_used(*uvs);
  for (Tri& t : triangles)
    for (std::uint32_t& v : t) v = renum[v];
}

// Returns copies and leaves the structure usable, but numbers held from before no longer apply
// once something was deleted.
Mesh MeshStructure::get_mesh() {
  if (deleted_count > 0) {
    compact();
    map_vertices_to_positions();
    for (std::uint32_t t = 0; t < triangles.size(); ++t) add_triangle_to_positions(t);
  }
  Mesh m;
  m.triangles = triangles;
  m.positions = vertex_points;
  m.mats = mats;
  m.materials = materials;
  m.normals = normals;
  m.uvs = uvs;
  return m;
}

// Moves the arrays out, so the structure is spent afterwards and its positions and triangle lists
// need no rebuild.
Mesh MeshStructure::take_mesh() && {
  if (deleted_count > 0) {
    compact();
    // The welding of map_vertices_to_positions for the points alone: the
    // same grid asked in the same order moves the same vertices.
    measure();
    // Sized for the points the positions hold, not for every corner (a
    // boolean's result has about six corners per point): the grid's tables
    // shape no answer, and a larger count only makes them grow.
    PointGrid points_grid(weld_distance());
    points_grid.reserve(std::min(vertex_points.size(), positions.size()));
    std::vector<Vec3> points;
    points.reserve(vertex_points.size());
    constexpr std::uint32_t kAhead = 8;
    const std::uint32_t nv = static_cast<std::uint32_t>(vertex_points.size());
    for (std::uint32_t v = 0; v < nv; ++v) {
      if (v + kAhead < nv) points_grid.prefetch(vertex_points[v + kAhead]);
      const std::uint32_t fresh = static_cast<std::uint32_t>(points.size());
      if (std::optional<std::uint32_t> q = points_grid.get_or_put(vertex_points[v], fresh))
        vertex_points[v] = points[*q];
      else
        points.push_back(vertex_points[v]);
    }
  }
  Mesh m;
  m.triangles = std::move(triangles);
  m.positions = std::move(vertex_points);
  m.mats = std::move(mats);
  m.materials = std::move(materials);
  m.normals = std::move(normals);
  m.uvs = std::move(uvs);
  return m;
}

std::vector<std::array<Vec3, 3>> MeshStructure::get_triangles() const {
  std::vector<std::array<Vec3, 3>> out;
  out.reserve(live_triangle_count());
  for (std::uint32_t t = 0; t < triangles.size(); ++t)
    if (!is_deleted(t))
      out.push_back({vertex_points[triangles[t][0]], vertex_points[triangles[t][1]], vertex_points[triangles[t][2]]});
  return out;
}

// The cross product's length is the longest edge times the height over it. Below a height of about
// 1e-7 of that edge the direction is mostly rounding, so nothing is returned.
std::optional<Vec3> MeshStructure::normal_from_tri(std::uint32_t t) const {
  const Vec3& a = vertex_points[triangles[t][0]];
  const Vec3& b = vertex_points[triangles[t][1]];
  const Vec3& c = vertex_points[triangles[t][2]];
  Vec3 n = (b - a).cross(c - a);
  double n2 = n.length_sq();
  if (!(n2 > 0.0)) return std::nullopt;
  double L = std::sqrt(std::max({(b - a).length_sq(), (c - a).length_sq(), (c - b).length_sq()}));
  double nl = std::sqrt(n2);
  if (std::max(1e-7 * L, 1e-15) * L >= nl) return std::nullopt;
  return n / nl;
}

// Both passes must skip the same triangles, or the counted room would not fit the pushes. An edge
// shared by two triangles is counted twice but stored once, so segments may keep spare entries.
OrderedListMap MeshStructure::edge_incidence() const {
  OrderedListMap map;
  // Each counted triangle adds at most one key per edge, filed under the edge's smaller position.
  std::vector<std::uint32_t> bound(positions.size(), 0);
  for (std::uint32_t t = 0; t < triangles.size(); ++t) {
    if (is_deleted(t)) continue;
    std::uint32_t p0 = corner_position(t, 0), p1 = corner_position(t, 1), p2 = corner_position(t, 2);
    if (p0 == p1 || p1 == p2 || p2 == p0) continue;
    ++bound[std::min(p0, p1)];
    ++bound[std::min(p1, p2)];
    ++bound[std::min(p2, p0)];
  }
  map.index_edges_by_position(bound);
  map.reserve(live_triangle_count() * 3 / 2 + 16);  // a closed surface has 1.5 edges per triangle
  for (std::uint32_t t = 0; t < triangles.size(); ++t) {
    if (is_deleted(t)) continue;
    std::uint32_t p0 = corner_position(t, 0), p1 = corner_position(t, 1), p2 = corner_position(t, 2);
    if (p0 == p1 || p1 == p2 || p2 == p0) continue;
    map.push(edge_key(p0, p1), t);
    map.push(edge_key(p1, p2), t);
    map.push(edge_key(p2, p0), t);
  }
  return map;
}

// Deleting twice counts once. The triangle keeps its place and corners, so other numbers stay
// valid and its positions can still be found.
void MeshStructure::delete_triangle(std::uint32_t t) {
  if (is_deleted(t)) return;
  total_deleted += 1;
  std::size_t w = t / 64;
  // Triangles appended by the edits can lie past the end of the bitmap. Triangle 130 needs word 2,
  // bit 2.
  if (w >= deleted.size()) deleted.resize(w + 1, 0);
  deleted[w] |= (1ull << (t % 64));
  deleted_count += 1;
  remove_triangle_from_positions(t);
}

void MeshStructure::add_triangle_to_positions(std::uint32_t t) {
  for (int c = 0; c < 3; ++c) {
    auto& fan = positions[corner_position(t, c)].triangles;
    if (!contains(fan, t)) fan.push_back(t);
  }
}

void MeshStructure::remove_triangle_from_positions(std::uint32_t t) {
  for (int c = 0; c < 3; ++c) remove_first(positions[corner_position(t, c)].triangles, t);
}

void MeshStructure::drop_degenerate_triangles() {
  for (std::uint32_t t = 0; t < triangles.size(); ++t) {
    if (is_deleted(t)) continue;
    std::uint32_t p0 = corner_position(t, 0), p1 = corner_position(t, 1), p2 = corner_position(t, 2);
    if (p0 == p2 || p0 == p1 || p1 == p2) delete_triangle(t);
  }
}

// Every attribute array present grows by one, so that all stay indexed by vertex. The position
// entry is a placeholder: the caller must set it and add the vertex to that position's list.
std::uint32_t MeshStructure::push_vertex(const Vec3& point, bool has_material, std::uint32_t material,
                                         const std::optional<Vec3>& normal, const std::optional<Uv>& uv) {
  std::uint32_t i = static_cast<std::uint32_t>(vertex_points.size());
  vertex_points.push_back(point);
  if (materials) materials->push_back(has_material ? material : 0);
  if (normals) normals->push_back(normal ? *normal : Vec3{});
  if (uvs) uvs->push_back(uv ? *uv : Uv{});
  vertex_to_position.push_back(0);
  return i;
}

// Compares material and normal but neither uv nor point. The test expects unit normals; two zero
// normals give a dot of 0 and so do not match.
bool MeshStructure::can_replace(std::uint32_t a, std::uint32_t b) const {
  if (materials && (*materials)[a] != (*materials)[b]) return false;
  if (!normals) return true;
  return std::fabs((*normals)[a].dot((*normals)[b]) - 1.0) <= 1.1752265827169595e-11;
}

// ---- queries ----

void MeshStructure::adjacent_triangles_into(std::uint32_t a, std::uint32_t b, std::vector<std::uint32_t>& out) const {
  out.clear();
  const auto& fa = positions[a].triangles;
  const auto& fb = positions[b].triangles;
  const auto& walk = fb.size() < fa.size() ? fb : fa;
  const auto& other = fb.size() < fa.size() ? fa : fb;
  if (other.size() <= 64) {
    for (std::uint32_t t : walk)
      if (contains(other, t) && !is_deleted(t)) out.push_back(t);
    return;
  }
  // Long fans (many triangles on one edge) are looked up through a set so that
  // a pathological mesh cannot make boundary walks cubic; the answer is the same.
  IntSet<std::uint32_t> in_other;
  in_other.reserve(other.size());
  for (std::uint32_t t : other) in_other.insert(t);
  for (std::uint32_t t : walk)
    if (in_other.contains(t) && !is_deleted(t)) out.push_back(t);
}

// Has no deleted test of its own and relies on delete_triangle having taken the triangle out of
// the lists.
void MeshStructure::connected_positions_into(std::uint32_t p, std::vector<std::uint32_t>& out) const {
  out.clear();
  for (std::uint32_t t : positions[p].triangles)
    for (int c = 0; c < 3; ++c) {
      std::uint32_t q = corner_position(t, c);
      if (q != p && !contains(out, q)) out.push_back(q);
    }
}

std::optional<std::uint32_t> MeshStructure::vertex_index_of_triangle_at_position(std::uint32_t t,
                                                                                 std::uint32_t p) const {
  for (int c = 0; c < 3; ++c)
    if (corner_position(t, c) == p) return triangles[t][c];
  return std::nullopt;
}

// Complete means that each neighbour occurs in exactly two live triangles around p. Six triangles
// around an inner point give six neighbours with count 2; on an open border the two outermost
// count 1 and the answer is false. Two separate rings meeting at p do pass.
bool MeshStructure::is_position_complete(std::uint32_t p) const {
  // Counts neighbours in a small table on the stack; a position with more
  // neighbours than fit starts over with a growable list.
  struct Count { std::uint32_t pos, n; };
  Count table[24];
  std::size_t used = 0;
  bool overflow = false;
  for (std::uint32_t t : positions[p].triangles) {
    if (is_deleted(t)) continue;
    for (int c = 0; c < 3 && !overflow; ++c) {
      std::uint32_t q = corner_position(t, c);
      if (q == p) continue;
      std::size_t i = 0;
      while (i < used && table[i].pos != q) ++i;
      if (i < used) { table[i].n++; continue; }
      if (used == 24) { overflow = true; break; }
      table[used++] = {q, 1};
    }
    if (overflow) break;
  }
  if (!overflow) {
    if (used == 0) return false;
    for (std::size_t i = 0; i < used; ++i)
      if (table[i].n != 2) return false;
    return true;
  }
  std::vector<Count> list;
  for (std::uint32_t t : positions[p].triangles) {
    if (is_deleted(t)) continue;
    for (int c = 0; c < 3; ++c) {
      std::uint32_t q = corner_position(t, c);
      if (q == p) continue;
      auto it = std::find_if(list.begin(), list.end(), [&](const Count& e) { return e.pos == q; });
      if (it != list.end()) it->n++;
      else list.push_back({q, 1});
    }
  }
  for (const Count& e : list)
    if (e.n != 2) return false;
  return !list.empty();
}

// Replaces t by triangles from its third corner to the pieces of edge a-b and returns their
// numbers; an empty result means nothing changed. Two usable candidates make three triangles. A
// neighbour across the edge is not touched and has to be split separately.
std::vector<std::uint32_t> MeshStructure::split_triangle_edge(std::uint32_t t, std::uint32_t a, std::uint32_t b,
                                                              const std::vector<std::uint32_t>& candidates) {
  std::vector<std::uint32_t> result;
  if (is_deleted(t)) return result;
  std::uint32_t cp[3] = {corner_position(t, 0), corner_position(t, 1), corner_position(t, 2)};
  if (cp[0] != a && cp[1] != a && cp[2] != a) return result;
  if (cp[0] != b && cp[1] != b && cp[2] != b) return result;
  std::optional<std::uint32_t> c;
  for (std::uint32_t q : cp)
    if (q != a && q != b) { c = q; break; }
  if (!c) return result;
  std::uint32_t va = *vertex_index_of_triangle_at_position(t, a);
  std::uint32_t vb = *vertex_index_of_triangle_at_position(t, b);
  std::uint32_t vc = *vertex_index_of_triangle_at_position(t, *c);
  Vec3 pa = positions[a].point, pb = positions[b].point;
  Vec3 d = pb - pa;
  double d2 = d.length_sq();
  if (candidates.empty() || !(d2 > 0.0)) return result;

  struct Kept { std::uint32_t q; double s; };
  std::vector<Kept> kept;
  for (std::uint32_t q : candidates) {
    if (q == *c || q == a || q == b) continue;
    if (q >= positions.size() || positions[q].vertices.empty()) continue;
    // Fraction of the way from a to b: with a at 0, b at 4 and q at 1 on an axis, 1 * 4 / 16 =
    // 0.25. The distance from the edge is not tested, so the caller must offer fitting candidates.
    double s = (positions[q].point - pa).dot(d) / d2;
    if (s > 1e-9 && s < 0.999999999) kept.push_back({q, s});
  }
  if (kept.empty()) return result;
  // Both sorts keep candidates with equal s in their given order, so the size limit does not
  // affect the result.
  if (kept.size() <= 20) {
    for (std::size_t i = 1; i < kept.size(); ++i) {
      Kept k = kept[i];
      std::size_t j = i;
      while (j > 0 && k.s < kept[j - 1].s) {
        kept[j] = kept[j - 1];
        --j;
      }
      kept[j] = k;
    }
  } else {
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& x, const Kept& y) { return x.s < y.s; });
  }

  std::vector<std::uint32_t> chain;
  chain.push_back(va);
  for (const Kept& k : kept) {
    if (geometric) {
      chain.push_back(positions[k.q].vertices.front());
      continue;
    }
    std::optional<Vec3> n;
    if (normals) {
      Vec3 na = (*normals)[va], nb = (*normals)[vb];
      Vec3 m = na + (nb - na) * k.s;
      double len = m.length();
      // Opposite normals can cancel out halfway, and a zero normal is stored then instead of
      // dividing by almost nothing.
      n = len < 2.220446049250313e-16 ? Vec3{} : m / len;
    }
    std::optional<Uv> uv;
    if (uvs) {
      Uv ua = (*uvs)[va], ub = (*uvs)[vb];
      double u = static_cast<double>(ua.u) + k.s * (static_cast<double>(ub.u) - static_cast<double>(ua.u));
      double v = static_cast<double>(ua.v) + k.s * (static_cast<double>(ub.v) - static_cast<double>(ua.v));
      uv = Uv{static_cast<float>(u), static_cast<float>(v)};
    }
    bool has_mat = materials.has_value();
    std::uint32_t mat = has_mat ? (*materials)[va] : 0;
    std::uint32_t nv = push_vertex(positions[k.q].point, has_mat, mat, n, uv);
    positions[k.q].vertices.push_back(nv);
    vertex_to_position[nv] = k.q;
    chain.push_back(nv);
  }
  chain.push_back(vb);

  int ka = 0;
  while (cp[ka] != a) ++ka;
  // The chain has to run the way t runs along the edge, or the new triangles would face the other
  // way. For corners (a, c, b) a chain a, q, b is reversed and gives (b, q, c) and (q, a, c).
  if (cp[(ka + 1) % 3] != b) std::reverse(chain.begin(), chain.end());
  delete_triangle(t);
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    std::uint32_t nt = static_cast<std::uint32_t>(triangles.size());
    triangles.push_back({chain[i], chain[i + 1], vc});
    add_triangle_to_positions(nt);
    result.push_back(nt);
  }
  return result;
}

// Moves the triangles of remove over to keep and retires remove. Neither shape nor orientation of
// the result is tested, which leaves that decision to the caller.
bool MeshStructure::force_collapse_positions(std::uint32_t keep, std::uint32_t remove) {
  if (keep == remove) return false;
  std::vector<std::uint32_t> edge_tris;
  adjacent_triangles_into(keep, remove, edge_tris);
  // These triangles touch both positions and would lose their area. Deleting them first also
  // leaves just the triangles to be moved in the list copied next.
  for (std::uint32_t t : edge_tris) delete_triangle(t);
  std::vector<std::uint32_t> fan = positions[remove].triangles;
  const Vec3 P = positions[keep].point;
  for (std::uint32_t t : fan) {
    std::optional<Uv> target;
    // Works out which uv the triangle's own mapping has at P, before the corner is moved. It is
    // extrapolated if P lies outside.
    if (!geometric && uvs) {
      const Vec3& A = vertex_points[triangles[t][0]];
      const Vec3& B = vertex_points[triangles[t][1]];
      const Vec3& C = vertex_points[triangles[t][2]];
      Vec3 n = (B - A).cross(C - A);
      double n2 = n.length_sq();
      double l2 = std::max({(B - A).length_sq(), (C - A).length_sq(), (C - B).length_sq()});
      // Skips triangles whose height is under about a thousandth of their longest edge, where the
      // weights would be unreliable; the corner's old uv is used instead.
      if (!(l2 * l2 * 1e-6 > n2)) {
        // Barycentric weights from signed areas: for A (0, 0), B (1, 0), C (0, 1) and P (0.5, 0)
        // they are 0.5, 0.5 and 0.
        double wa = (C - B).cross(P - B).dot(n) / n2;
        double wb = (A - C).cross(P - C).dot(n) / n2;
        double wc = 1.0 - wa - wb;
        const Uv& ua = (*uvs)[triangles[t][0]];
        const Uv& ub = (*uvs)[triangles[t][1]];
        const Uv& uc = (*uvs)[triangles[t][2]];
        double u = wa * ua.u + wb * ub.u + wc * uc.u;
        double v = wa * ua.v + wb * ub.v + wc * uc.v;
        target = Uv{static_cast<float>(u), static_cast<float>(v)};
      }
    }
    int k = -1;
    for (int c = 0; c < 3; ++c)
      if (corner_position(t, c) == remove) { k = c; break; }
    if (k >= 0) {
      std::uint32_t u = triangles[t][k];
      std::uint32_t chosen;
      if (geometric) {
        chosen = positions[keep].vertices.front();
      } else {
        if (!target && uvs) target = (*uvs)[u];
        std::vector<std::uint32_t> candidates = positions[keep].vertices;
        std::optional<std::uint32_t> pick;
        // First choice is a vertex of keep that matches in material, normal and uv, next one that
        // matches in material and normal, and last a new vertex with the old corner's attributes.
        if (target) {
          for (std::uint32_t w : candidates) {
            if (!can_replace(w, u)) continue;
            double du = static_cast<double>((*uvs)[w].u) - static_cast<double>(target->u);
            double dv = static_cast<double>((*uvs)[w].v) - static_cast<double>(target->v);
            if (std::sqrt(du * du + dv * dv) < 1e-9) { pick = w; break; }
          }
        }
        if (!pick)
          for (std::uint32_t w : candidates)
            if (can_replace(w, u)) { pick = w; break; }
        if (!pick) {
          bool has_mat = materials.has_value();
          std::optional<Vec3> n;
          if (normals) n = (*normals)[u];
          std::uint32_t nv = push_vertex(P, has_mat, has_mat ? (*materials)[u] : 0, n, target);
          positions[keep].vertices.push_back(nv);
          vertex_to_position[nv] = keep;
          pick = nv;
        }
        chosen = *pick;
      }
      triangles[t][k] = chosen;
    }
    remove_first(positions[remove].triangles, t);
    if (!contains(positions[keep].triangles, t)) positions[keep].triangles.push_back(t);
  }
  // Emptying the vertices makes split_triangle_edge pass over this position. Its old vertices stay
  // in the array, used by no triangle, until compact drops them.
  if (!positions[remove].removed) {
    positions[remove].vertices.clear();
    positions[remove].triangles.clear();
    positions[remove].removed = true;
    grid.remove(positions[remove].point, remove);
  }
  return true;
}

}  // namespace meshops
