/*
 * Holds a 2D triangle mesh with shared positions and traces the outlines of its regions.
 * init_from_projected_triangles welds corners into positions and leaves out degenerate triangles.
 * resolve_t_junctions then splits edges that pass over a position, because compatible_components
 * and extract_boundary_loops recognise neighbours only by a whole shared edge. Removing a triangle
 * empties its slot without moving the others, so ids stay valid until the next init, and loops
 * over the slots must skip the empty ones. Each position lists the triangles that use it, and
 * add_triangle and remove_triangle keep these lists in step with the slots.
 */
#include "meshops/coplanar/structure2d.h"

#include <algorithm>
#include <cmath>

#include "meshops/coplanar/portable_math.h"

namespace meshops::mesh_structure2d {

namespace {

// Only finite values are rounded; infinite and NaN values go to saturate as they are.
std::int64_t weld_coordinate(double v) {
  if (std::isfinite(v)) v = coplanar::round_half_up(v);
  return coplanar::saturate(v);
}

coplanar::Cell2 weld_key(const Vec2& p, double t) { return {weld_coordinate(p.x / t), weld_coordinate(p.y / t)}; }

double cross2(const Vec2& a, const Vec2& b) { return a.x * b.y - a.y * b.x; }

bool contains(const std::vector<std::size_t>& list, std::size_t v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// A uniform grid over the positions, so that the search for positions near
// an edge looks at the cells around the edge instead of every position. It
// only narrows the scan: every position it offers still passes the exact
// tests, and the offers come in ascending index.
class PositionGrid {
 public:
  explicit PositionGrid(const std::vector<Position2d>& positions) {
    Aabb all;
    for (const Position2d& p : positions)
      if (std::isfinite(p.point.x) && std::isfinite(p.point.y)) all.add({p.point.x, p.point.y, 0.0});
    const double n = static_cast<double>(positions.size());
    // About one cell for each position: 100 positions give 11 cells a side, 121 in all. The cap of
    // 2048 limits the memory for huge inputs.
    cells_ = static_cast<std::int64_t>(std::min(std::floor(std::sqrt(n)) + 1.0, 2048.0));
    lo_ = {all.lower.x, all.lower.y};
    // The longer side sets the cell size, so cells are square and a long, thin input leaves many
    // of them empty.
    const double side = max_num(all.higher.x - all.lower.x, all.higher.y - all.lower.y);
    size_ = all.is_empty() || !(side > 0.0) ? 1.0 : side / static_cast<double>(cells_);
    bins_.resize(static_cast<std::size_t>(cells_ * cells_));
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const Vec2 p = positions[i].point;
      if (!(std::isfinite(p.x) && std::isfinite(p.y))) {
        // A position that is not finite fits no cell, so each query offers it and leaves the
        // decision to the caller's tests.
        always_.push_back(i);
        continue;
      }
      bins_[static_cast<std::size_t>(cell(p.x - lo_.x) * cells_ + cell(p.y - lo_.y))].push_back(i);
    }
  }

  // Positions in the cells that the box [lo, hi] grown by pad reaches, ascending.
  void query(Vec2 lo, Vec2 hi, double pad, std::vector<std::size_t>& out) const {
    out.clear();
    // A box that is not finite cannot be mapped to cells, so every position is offered.
    if (!(std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(hi.x) && std::isfinite(hi.y) &&
          std::isfinite(pad))) {
      for (const auto& bin : bins_) out.insert(out.end(), bin.begin(), bin.end());
    } else {
      // Grown a little beyond the pad, so that rounding at a cell border cannot hide a position.
      const double grow = pad + size_ * 1e-9;
      const std::int64_t x0 = cell(lo.x - grow - lo_.x), x1 = cell(hi.x + grow - lo_.x);
      const std::int64_t y0 = cell(lo.y - grow - lo_.y), y1 = cell(hi.y + grow - lo_.y);
      for (std::int64_t x = x0; x <= x1; ++x)
        for (std::int64_t y = y0; y <= y1; ++y) {
          const auto& bin = bins_[static_cast<std::size_t>(x * cells_ + y)];
          out.insert(out.end(), bin.begin(), bin.end());
        }
    }
    out.insert(out.end(), always_.begin(), always_.end());
    // Each index sits in one bin or in always_, so the sorted list has no duplicates.
    std::sort(out.begin(), out.end());
  }

 private:
  // Clamps to the border cells; NaN goes to the first. Boxes that overhang the grid therefore
  // still map to valid cells.
  std::int64_t cell(double c) const {
    const double k = std::floor(c / size_);
    if (!(k >= 0.0)) return 0;
    return k >= static_cast<double>(cells_ - 1) ? cells_ - 1 : static_cast<std::int64_t>(k);
  }
  std::int64_t cells_ = 1;
  Vec2 lo_;
  double size_ = 1.0;
  // Cell (x, y) is stored at x * cells_ + y.
  std::vector<std::vector<std::size_t>> bins_;
  std::vector<std::size_t> always_;
};

}  // namespace

// Finds where candidates fall along the edge from a in direction d, as a fraction between 0 and 1.
// l must be the squared length of d: with d = (4,0), l = 16 and a point 1 along the edge, the
// result is 4 / 16 = 0.25. The distance from the edge is not tested, so callers must pass
// positions that lie near it.
std::vector<std::pair<std::size_t, double>> interior_edge_params(const Vec2& a, const Vec2& d, double l,
                                                                 const std::vector<std::size_t>& candidates,
                                                                 const std::vector<Position2d>& positions) {
  std::vector<std::pair<std::size_t, double>> out;
  for (std::size_t id : candidates) {
    const Vec2 p = positions[id].point;
    const double t = ((p.x - a.x) * d.x + (p.y - a.y) * d.y) / l;
    // Leaves out the ends themselves and whatever projects beyond them, since splitting there
    // would create empty pieces.
    if (1e-9 < t && t < 0.999999999) out.push_back({id, t});
  }
  return out;
}

// One millionth of the bounding box diagonal, but at least 1e-9. A diagonal of 200 gives 0.0002.
double auto_tolerance(const std::vector<Vec2>& points) {
  double xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
  for (const Vec2& p : points) {
    xmin = min_num(xmin, p.x);
    xmax = max_num(xmax, p.x);
    ymin = min_num(ymin, p.y);
    ymax = max_num(ymax, p.y);
  }
  const double d = pmath::hypot(xmax - xmin, ymax - ymin);
  return d > 0.0 ? max_num(1e-9, 1e-6 * d) : 1e-9;
}

// Returns the position for the point's weld cell and creates it if needed. The first point in a
// cell fixes the coordinates; later ones only add their vertex id, and a negative id means there
// is none to add.
std::size_t MeshStructure2d::get_or_add_position(const Vec2& point, std::int64_t vertex, double tolerance) {
  const coplanar::Cell2 key = weld_key(point, tolerance);
  auto it = position_grid.find(key);
  if (it != position_grid.end()) {
    if (vertex >= 0) positions[it->second].vertex_ids.push_back(vertex);
    return it->second;
  }
  const std::size_t i = positions.size();
  Position2d p;
  p.point = point;
  if (vertex >= 0) p.vertex_ids.push_back(vertex);
  p.index = i;
  positions.push_back(std::move(p));
  position_grid.emplace(key, i);
  return i;
}

// Rebuilds the mesh from scratch. The optional lists are read with the index of the projected
// triangle, so they must run parallel to projected. Triangles dropped below leave their positions
// behind, and those can still split edges in resolve_t_junctions.
void MeshStructure2d::init_from_projected_triangles(
    const std::vector<coplanar_projection::ProjectedTriangle>& projected, const std::vector<std::uint32_t>* material_keys,
    const std::vector<std::array<CornerAttrs, 3>>* corner_attributes) {
  positions.clear();
  triangles.clear();
  position_grid.clear();
  double t = weld_tolerance;
  // The derived tolerance stays local and weld_tolerance is left as it is, so resolve_t_junctions
  // derives its own from the welded positions.
  if (!(t > 0.0)) {
    std::vector<Vec2> pts;
    pts.reserve(projected.size() * 3);
    for (const auto& tri : projected)
      for (const auto& c : tri.corners) pts.push_back(c.point);
    t = auto_tolerance(pts);
  }
  for (std::size_t i = 0; i < projected.size(); ++i) {
    const auto& tri = projected[i];
    const std::size_t pa = get_or_add_position(tri.corners[0].point, tri.corners[0].vertex, t);
    const std::size_t pb = get_or_add_position(tri.corners[1].point, tri.corners[1].vertex, t);
    const std::size_t pc = get_or_add_position(tri.corners[2].point, tri.corners[2].vertex, t);
    // Two corners fell into one weld cell, so the triangle has collapsed to a line or a point.
    if (pa == pb || pb == pc || pa == pc) continue;
    const Vec2 A = tri.corners[0].point, B = tri.corners[1].point, C = tri.corners[2].point;
    const double m = std::max(std::max((B - A).dot(B - A), (C - A).dot(C - A)), (C - B).dot(C - B));
    // Tests the shape before welding, independent of scale: the height must be at least 1e-12 of
    // the longest edge.
    if (m == 0.0 || std::fabs(cross2(B - A, C - A)) < 1e-12 * m) continue;
    const Vec2 P = positions[pa].point, Q = positions[pb].point, R = positions[pc].point;
    const double m2 = std::max(std::max((Q - P).dot(Q - P), (R - P).dot(R - P)), (R - Q).dot(R - Q));
    // Tests again with the welded corners, now against the tolerance. The cross product is the
    // longest edge times the height, so an edge of 10 with t = 0.01 needs at least 0.1.
    if (m2 == 0.0 || std::fabs(cross2(Q - P, R - P)) < std::sqrt(m2) * t) continue;
    Triangle2d t2;
    t2.a = pa;
    t2.b = pb;
    t2.c = pc;
    if (material_keys) t2.material_key = (*material_keys)[i];
    t2.original_triangle_id = tri.triangle;
    if (corner_attributes) t2.corner_attributes = (*corner_attributes)[i];
    add_triangle(t2);
  }
}

// The id is the slot number, taken before the push. The three positions must already exist.
std::size_t MeshStructure2d::add_triangle(const Triangle2d& t) {
  const std::size_t id = triangles.size();
  triangles.push_back(t);
  for (std::size_t p : {t.a, t.b, t.c}) {
    auto& inc = positions[p].incident_triangles;
    if (!contains(inc, id)) inc.push_back(id);
  }
  return id;
}

// The slot must still hold a triangle. t refers into that slot, so the lists are cleaned first and
// the reset comes last.
void MeshStructure2d::remove_triangle(std::size_t id) {
  const Triangle2d& t = *triangles[id];
  for (std::size_t p : {t.a, t.b, t.c}) {
    auto& inc = positions[p].incident_triangles;
    auto it = std::find(inc.begin(), inc.end(), id);
    if (it != inc.end()) inc.erase(it);
  }
  triangles[id].reset();
}

// Edges run in the triangle's own winding, which later gives the boundary loops their direction.
// An emptied slot has none.
std::vector<std::pair<std::size_t, std::size_t>> MeshStructure2d::triangle_edges(std::size_t id) const {
  if (!triangles[id]) return {};
  const Triangle2d& t = *triangles[id];
  return {{t.a, t.b}, {t.b, t.c}, {t.c, t.a}};
}

// Triangles that use both positions, whichever way the edge runs; there may be more than two.
// Walking the shorter list keeps this cheap at positions with many triangles.
std::vector<std::size_t> MeshStructure2d::edge_triangles(std::size_t p, std::size_t q) const {
  std::vector<std::size_t> out;
  if (p >= positions.size() || q >= positions.size()) return out;
  const auto& lp = positions[p].incident_triangles;
  const auto& lq = positions[q].incident_triangles;
  const auto& shorter = lq.size() < lp.size() ? lq : lp;
  const auto& other = lq.size() < lp.size() ? lp : lq;
  for (std::size_t id : shorter)
    if (contains(other, id) && triangles[id]) out.push_back(id);
  return out;
}

// Skips emptied slots and triangles without an original id, so the result can be shorter than ids.
// Pieces split from one triangle repeat its id.
std::vector<std::uint32_t> MeshStructure2d::original_triangle_ids(const std::vector<std::size_t>& ids) const {
  std::vector<std::uint32_t> out;
  for (std::size_t id : ids)
    if (triangles[id] && triangles[id]->original_triangle_id) out.push_back(*triangles[id]->original_triangle_id);
  return out;
}

// Splits triangles whose edges pass within tolerance of another position. Each pass first collects
// all hits and only then splits, so the scan does not run over triangles that are changing. New
// pieces are checked in the next pass, until nothing splits or max_passes is reached; the result
// is the number of splits.
std::size_t MeshStructure2d::resolve_t_junctions(std::size_t max_passes) {
  if (max_passes == 0) return 0;
  std::size_t total = 0;
  double tol = weld_tolerance;
  if (!(tol > 0.0)) {
    std::vector<Vec2> pts;
    pts.reserve(positions.size());
    for (const Position2d& p : positions) pts.push_back(p.point);
    tol = auto_tolerance(pts);
  }
  // Built once for all passes, because splitting adds triangles but no positions.
  const PositionGrid grid(positions);
  std::vector<std::size_t> near;
  struct Candidate {
    std::size_t s, e, v;
  };
  for (std::size_t pass = 0; pass < max_passes; ++pass) {
    if (triangles.empty()) break;
    std::vector<Candidate> found;
    for (std::size_t id = 0; id < triangles.size(); ++id) {
      if (!triangles[id]) continue;
      const Triangle2d t = *triangles[id];
      for (const auto& [s, e] : triangle_edges(id)) {
        const Vec2 ps = positions[s].point, pe = positions[e].point;
        const Vec2 d = pe - ps;
        const double l2 = d.dot(d);
        if (l2 < tol * tol) continue;
        const double len = std::sqrt(l2);
        // The tolerance as a fraction of the edge. With length 10 and tolerance 0.1 it is 0.01, so
        // positions projecting within 0.1 of either end are not counted as inside.
        const double r = tol / len;
        grid.query({min_num(ps.x, pe.x), min_num(ps.y, pe.y)}, {max_num(ps.x, pe.x), max_num(ps.y, pe.y)}, tol, near);
        for (std::size_t v : near) {
          if (v == t.a || v == t.b || v == t.c) continue;
          const Vec2 f = positions[v].point - ps;
          const double dist = std::fabs(d.x * f.y - d.y * f.x) / len;
          if (dist > tol) continue;
          const double tt = f.dot(d) / l2;
          if (r < tt && tt < 1.0 - r) found.push_back({s, e, v});
        }
      }
    }
    if (found.empty()) break;
    // Hits are grouped by edge regardless of direction, so the triangles on both sides are split
    // at the same positions and their pieces still match. The vectors keep the order of discovery,
    // so the result does not depend on hash order.
    std::unordered_map<coplanar::Cell2, std::size_t, coplanar::CellHash<2>> group_of;
    std::vector<std::pair<std::size_t, std::size_t>> keys;
    std::vector<std::vector<std::size_t>> lists;
    for (const Candidate& c : found) {
      const coplanar::Cell2 key{static_cast<std::int64_t>(std::min(c.s, c.e)),
                                static_cast<std::int64_t>(std::max(c.s, c.e))};
      auto [it, inserted] = group_of.emplace(key, keys.size());
      if (inserted) {
        keys.push_back({std::min(c.s, c.e), std::max(c.s, c.e)});
        lists.emplace_back();
      }
      lists[it->second].push_back(c.v);
    }
    std::size_t count = 0;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      // Looked up only now, because earlier splits in this pass may have replaced the triangle. If
      // ABC was split on AB at V, the edge BC now belongs to the piece VBC.
      const std::vector<std::size_t> ids = edge_triangles(keys[k].first, keys[k].second);
      for (std::size_t id : ids)
        if (split_triangle_edge(id, keys[k].first, keys[k].second, lists[k], tol)) ++count;
    }
    total += count;
    // Hits that led to no split would turn up unchanged in the next pass.
    if (count == 0) break;
  }
  return total;
}

bool MeshStructure2d::split_triangle_edge(std::size_t triangle, std::size_t p, std::size_t q,
                                          const std::vector<std::size_t>& vertices, double tolerance) {
  if (!triangles[triangle]) return false;
  const Triangle2d t = *triangles[triangle];
  auto is_edge = [&](std::size_t x, std::size_t y) { return (x == p && y == q) || (x == q && y == p); };
  std::size_t start, end, apex;
  // Start and end follow the triangle's own direction, not the order of p and q, so the pieces
  // keep its winding.
  if (is_edge(t.a, t.b)) {
    start = t.a;
    end = t.b;
    apex = t.c;
  } else if (is_edge(t.b, t.c)) {
    start = t.b;
    end = t.c;
    apex = t.a;
  } else if (is_edge(t.c, t.a)) {
    start = t.c;
    end = t.a;
    apex = t.b;
  } else {
    return false;
  }
  const Vec2 ps = positions[start].point;
  const Vec2 d = positions[end].point - ps;
  const double l2 = d.dot(d);
  if (l2 == 0.0) return false;
  // Both triangles at an edge may have reported the same position, and a repeat would give a piece
  // without width.
  std::vector<std::size_t> unique;
  for (std::size_t v : vertices)
    if (!contains(unique, v)) unique.push_back(v);
  std::vector<std::pair<std::size_t, double>> pairs = interior_edge_params(ps, d, l2, unique, positions);
  if (pairs.empty()) return false;
  // Ordered along the edge, or the fan would fold back over itself.
  coplanar::stable_sort_by(pairs, [](const auto& x, const auto& y) { return x.second < y.second; });
  // From here on t is used, a copy taken earlier, since the slot is now empty.
  remove_triangle(triangle);
  std::vector<std::size_t> chain{start};
  for (const auto& pr : pairs) chain.push_back(pr.first);
  chain.push_back(end);
  const Vec2 pa = positions[apex].point;
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    const std::size_t u = chain[i], w = chain[i + 1];
    if (u == apex || w == apex || u == w) continue;
    const Vec2 pu = positions[u].point, pw = positions[w].point;
    const double m2 = std::max(std::max((pw - pu).dot(pw - pu), (pa - pu).dot(pa - pu)), (pa - pw).dot(pa - pw));
    if (m2 == 0.0) continue;
    const double cr = cross2(pw - pu, pa - pu);
    // Skips pieces whose height over their longest edge is below the tolerance. The original has
    // been removed by then, so the result is true even if no piece remains.
    if (std::fabs(cr) < tolerance * std::sqrt(m2)) continue;
    // Material key and original id pass to each piece; corner attributes do not, so
    // triangles_compatible judges pieces by material key alone.
    Triangle2d piece;
    piece.a = u;
    piece.b = w;
    piece.c = apex;
    piece.material_key = t.material_key;
    piece.original_triangle_id = t.original_triangle_id;
    add_triangle(piece);
  }
  return true;
}

// Decides whether two triangles may belong to one region across a shared edge. Level 0 accepts
// everything, level 1 compares material keys, level 2 adds the normals at both ends, and higher
// levels add the uv values. Both slots must be filled, and both edge positions must be corners of
// both triangles, since the corner lookup falls through to the third corner.
bool MeshStructure2d::triangles_compatible(std::size_t first, std::size_t second, std::size_t edge_start,
                                           std::size_t edge_end) const {
  if (compatibility_level == 0) return true;
  const Triangle2d& s = *triangles[first];
  const Triangle2d& o = *triangles[second];
  if (s.material_key.has_value() != o.material_key.has_value()) return false;
  if (s.material_key && *s.material_key != *o.material_key) return false;
  if (compatibility_level == 1) return true;
  // Without corner attributes on both sides there is nothing to compare, so the material decides.
  if (!s.corner_attributes || !o.corner_attributes) return true;
  auto corner = [](const Triangle2d& t, std::size_t pos) { return t.a == pos ? 0 : (t.b == pos ? 1 : 2); };
  for (std::size_t end : {edge_start, edge_end}) {
    const auto& na = (*s.corner_attributes)[corner(s, end)].normal;
    const auto& nb = (*o.corner_attributes)[corner(o, end)].normal;
    if (na.has_value() != nb.has_value()) return false;
    // For unit normals this allows an angle of about one degree. NaN fails the negated test and
    // separates the triangles.
    if (na && !((na->x * nb->x + na->y * nb->y) + na->z * nb->z >= 0.9998477)) return false;
  }
  if (compatibility_level == 2) return true;
  for (std::size_t end : {edge_start, edge_end}) {
    const auto& ua = (*s.corner_attributes)[corner(s, end)].uv;
    const auto& ub = (*o.corner_attributes)[corner(o, end)].uv;
    if (ua.has_value() != ub.has_value()) return false;
    if (ua && !(std::fabs(ua->x - ub->x) <= 1e-6 && std::fabs(ua->y - ub->y) <= 1e-6)) return false;
  }
  return true;
}

// Joins triangles over compatible shared edges with a union-find. Only direct neighbours are
// compared, so two distant members of a component need not be compatible with each other.
std::vector<std::vector<std::size_t>> MeshStructure2d::compatible_components() const {
  std::vector<std::size_t> parent(triangles.size());
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
  auto find = [&](std::size_t x) {
    while (parent[x] != x) {
      // Shortens the path while walking it, which keeps later lookups fast.
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  };
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    if (!triangles[t]) continue;
    for (const auto& [s, e] : triangle_edges(t))
      for (std::size_t u : edge_triangles(s, e)) {
        if (u == t || !triangles[u]) continue;
        if (!triangles_compatible(t, u, s, e)) continue;
        const std::size_t rt = find(t), ru = find(u);
        if (rt != ru) parent[rt] = ru;
      }
  }
  std::vector<std::vector<std::size_t>> out;
  std::unordered_map<std::size_t, std::size_t> slot;
  // Walking the slots in order makes the result stable: components are sorted by their lowest id,
  // and ids ascend within each.
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    if (!triangles[t]) continue;
    const std::size_t r = find(t);
    auto [it, inserted] = slot.emplace(r, out.size());
    if (inserted) out.emplace_back();
    out[it->second].push_back(t);
  }
  return out;
}

// Collects the edges with no compatible triangle on the other side and chains them into loops. The
// filter selects whose edges are looked at, not which neighbours count: a compatible neighbour
// outside it still makes an edge an inner one. Ids beyond the slots are ignored.
std::vector<BoundaryLoop2d> MeshStructure2d::extract_boundary_loops(const std::vector<std::size_t>* filter) const {
  std::vector<std::uint8_t> pass;
  if (filter) {
    pass.assign(triangles.size(), 0);
    for (std::size_t id : *filter)
      if (id < pass.size()) pass[id] = 1;
  }
  std::vector<std::pair<std::size_t, std::size_t>> edges;
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    if (!triangles[t] || (filter && !pass[t])) continue;
    for (const auto& [s, e] : triangle_edges(t)) {
      bool inner = false;
      for (std::size_t u : edge_triangles(s, e))
        if (u != t && triangles[u] && triangles_compatible(t, u, s, e)) {
          inner = true;
          break;
        }
      if (!inner) edges.push_back({s, e});
    }
  }
  return chain_loops(edges);
}

// Follows directed edges end to start until they return to the first position. Each edge is used
// once, and a chain that runs out of edges is returned with closed set to false.
std::vector<BoundaryLoop2d> MeshStructure2d::chain_loops(
    const std::vector<std::pair<std::size_t, std::size_t>>& edges) const {
  std::unordered_map<std::size_t, std::vector<std::size_t>> outgoing;
  for (std::size_t i = 0; i < edges.size(); ++i) outgoing[edges[i].first].push_back(i);
  std::vector<std::uint8_t> visited(edges.size(), 0);
  std::vector<BoundaryLoop2d> loops;
  std::vector<std::size_t> candidates;
  for (std::size_t s = 0; s < edges.size(); ++s) {
    if (visited[s]) continue;
    std::vector<std::size_t> chain;
    bool closed = false;
    std::size_t cur = s;
    while (true) {
      visited[cur] = 1;
      // Only the start of each edge is stored, so a closed loop does not repeat its first point.
      chain.push_back(edges[cur].first);
      if (edges[cur].second == edges[s].first) {
        closed = true;
        break;
      }
      candidates.clear();
      auto it = outgoing.find(edges[cur].second);
      if (it != outgoing.end())
        for (std::size_t c : it->second)
          if (!visited[c]) candidates.push_back(c);
      if (candidates.empty()) break;
      if (candidates.size() == 1) {
        cur = candidates[0];
        continue;
      }
      // Where several edges leave a position, the one with the smallest signed turn is taken,
      // which is the sharpest turn to the right. Heading along +x, an edge towards -y turns by -90
      // degrees and wins over one straight ahead at 0.
      const Vec2 d = positions[edges[cur].second].point - positions[edges[cur].first].point;
      std::size_t best = candidates[0];
      double best_angle = NAN;
      for (std::size_t c : candidates) {
        const Vec2 e = positions[edges[c].second].point - positions[edges[cur].second].point;
        const double angle = pmath::atan2(d.x * e.y - d.y * e.x, d.x * e.x + d.y * e.y);
        // An angle that is NaN cannot be ranked; if all of them are, the first candidate stays.
        if (std::isnan(angle)) continue;
        if (std::isnan(best_angle) || angle < best_angle) {
          best = c;
          best_angle = angle;
        }
      }
      cur = best;
    }
    BoundaryLoop2d loop;
    loop.closed = closed;
    // A position can carry several welded vertex ids; the first one stands for it, and -1 marks a
    // position without any.
    for (std::size_t p : chain)
      loop.points.push_back({positions[p].point, positions[p].vertex_ids.empty() ? -1 : positions[p].vertex_ids[0]});
    loops.push_back(std::move(loop));
  }
  return loops;
}

}  // namespace meshops::mesh_structure2d
