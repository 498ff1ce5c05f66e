#include "meshops/analyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

#include "meshops/bvh.h"
#include "meshops/parallel.h"

namespace meshops {

namespace {
const Vec3& point_of(const MeshStructure& s, std::uint32_t p) { return s.positions[p].point; }
}  // namespace

// ---------------------------------------------------------------- half-edges

HalfEdges Analyzer::half_edges() const { return half_edges(s_.edge_incidence()); }

HalfEdges Analyzer::half_edges(const OrderedListMap& incidence) const {
  HalfEdges r;
  OrderedListMap by_key;
  by_key.reserve(s_.live_triangle_count() * 3);
  r.all.reserve(s_.live_triangle_count() * 3);
  for (std::uint32_t t = 0; t < s_.triangles.size(); ++t) {
    if (s_.is_deleted(t)) continue;
    std::uint32_t p[3] = {s_.corner_position(t, 0), s_.corner_position(t, 1), s_.corner_position(t, 2)};
    if (p[0] == p[1] || p[1] == p[2] || p[2] == p[0]) continue;
    for (int i = 0; i < 3; ++i) {
      HalfEdge e;
      e.from = p[i];
      e.to = p[(i + 1) % 3];
      e.triangle = t;
      Vec3 d = point_of(s_, e.to) - point_of(s_, e.from);
      double l2 = d.length_sq();
      e.length = std::sqrt(l2);
      e.direction = l2 > 0.0 ? d / std::sqrt(l2) : Vec3{};
      by_key.push(directed_key(e.from, e.to), static_cast<std::uint32_t>(r.all.size()));
      r.all.push_back(e);
    }
  }
  for (std::size_t k = 0; k < by_key.size(); ++k) {
    std::uint64_t key = by_key.keys()[k];
    auto list = by_key.list(k);
    std::size_t n = list.size();
    auto opposite = by_key.get(key ^ 1u);
    std::size_t rcount = opposite ? opposite->size() : 0;
    if (rcount >= n) continue;
    auto tris = incidence.get(key / 2);
    if (tris && tris->size() == 2) continue;
    for (std::size_t j = 0; j < n - rcount; ++j) r.open.push_back(list[j]);
  }
  return r;
}

Aabb Analyzer::half_edge_box(const HalfEdge& e, const MeshStructure& s, double margin) {
  Aabb b;
  b.add(point_of(s, e.from));
  b.add(point_of(s, e.to));
  if (b.is_empty()) return b;
  Vec3 m{margin, margin, margin};
  b.lower = b.lower - m;
  b.higher = b.higher + m;
  return b;
}

SeamCoverage Analyzer::seam_coverage() const { return seam_coverage(s_.edge_incidence()); }

SeamCoverage Analyzer::seam_coverage(const OrderedListMap& incidence) const {
  SeamCoverage sc;
  sc.tolerance = 2.0 * s_.weld_distance();
  const double tol = sc.tolerance;
  HalfEdges he = half_edges(incidence);
  for (std::uint32_t i : he.open) sc.open.push_back(he.all[i]);
  if (sc.open.empty()) return sc;
  std::vector<Aabb> boxes;
  boxes.reserve(he.all.size());
  for (const HalfEdge& e : he.all) boxes.push_back(half_edge_box(e, s_, tol));
  Bvh bvh = Bvh::build(std::move(boxes));
  sc.covers.assign(sc.open.size(), {});
  std::vector<std::uint32_t> hits;
  for (std::size_t i = 0; i < sc.open.size(); ++i) {
    const HalfEdge& q = sc.open[i];
    if (!(q.length > tol)) continue;
    hits.clear();
    if (!bvh.nodes().empty()) bvh.collect(0, half_edge_box(q, s_, tol), hits);
    const Vec3& qa = point_of(s_, q.from);
    for (std::uint32_t h : hits) {
      const HalfEdge& f = he.all[h];
      if (f.triangle == q.triangle) continue;
      if (!(f.direction.dot(q.direction) < 0.0)) continue;
      const Vec3& fa = point_of(s_, f.from);
      const Vec3& fb = point_of(s_, f.to);
      double s_from = (fa - qa).dot(q.direction);
      double s_to = (fb - qa).dot(q.direction);
      double start = std::max(s_to, 0.0);
      double end = std::min(q.length, s_from);
      if (!(start < end) || !(s_from - s_to > 0.0)) continue;
      auto off_line = [&](double v) {
        Vec3 pf = fa + ((fb - fa) * (s_from - v)) / (s_from - s_to);
        Vec3 pq = qa + q.direction * v;
        return (pf - pq).length() > tol;
      };
      if (off_line(start) || off_line(end)) continue;
      sc.covers[i].push_back({start, end, s_from, s_to, f.triangle, f.from, f.to});
    }
  }
  return sc;
}

std::vector<UncoveredBoundary> Analyzer::uncovered_boundary() const { return uncovered_boundary(seam_coverage()); }

std::vector<UncoveredBoundary> Analyzer::uncovered_boundary(const SeamCoverage& sc) const {
  std::vector<UncoveredBoundary> out;
  const double tol = sc.tolerance;
  for (std::size_t i = 0; i < sc.open.size(); ++i) {
    const HalfEdge& q = sc.open[i];
    if (!(q.length > tol)) continue;
    std::vector<SeamCover> covers = sc.covers[i];
    std::stable_sort(covers.begin(), covers.end(),
                     [](const SeamCover& a, const SeamCover& b) { return nan_last_less(a.start, b.start); });
    const Vec3& qa = point_of(s_, q.from);
    auto report = [&](double a, double b) {
      out.push_back({a, b, qa + q.direction * ((a + b) / 2.0), q.from, q.to});
    };
    double reach = 0.0;
    for (const SeamCover& c : covers) {
      if (c.start - reach > tol) report(reach, c.start);
      if (c.end > reach) reach = c.end;
    }
    if (q.length - reach > tol) report(reach, q.length);
  }
  return out;
}

std::vector<EdgeEndingInMiddle> Analyzer::edges_ending_in_middle_of_another_edge() const {
  return edges_ending_in_middle_of_another_edge(seam_coverage());
}

std::vector<EdgeEndingInMiddle> Analyzer::edges_ending_in_middle_of_another_edge(const SeamCoverage& sc) const {
  std::vector<EdgeEndingInMiddle> out;
  const double tol = sc.tolerance;
  IntSet<Triple> seen;
  std::vector<std::uint32_t> neighbours;
  for (std::size_t i = 0; i < sc.open.size(); ++i) {
    const HalfEdge& q = sc.open[i];
    if (!(q.length > tol)) continue;
    const Vec3& qa = point_of(s_, q.from);
    for (const SeamCover& c : sc.covers[i]) {
      const std::pair<std::uint32_t, double> ends[2] = {{c.from, c.from_param}, {c.to, c.to_param}};
      for (const auto& [p, s] : ends) {
        if (!(s > tol && s < q.length - tol)) continue;
        if (p == q.from || p == q.to) continue;
        if (!seen.insert(Triple{p, q.from, q.to})) continue;
        s_.connected_positions_into(p, neighbours);
        std::uint32_t other = p;
        for (std::uint32_t n : neighbours)
          if (n != q.from && n != q.to) { other = n; break; }
        double dist = (point_of(s_, p) - (qa + q.direction * s)).length();
        out.push_back({s / q.length, dist, p, other, q.from, q.to});
      }
    }
  }
  return out;
}

// ------------------------------------------------------------ boundary loops

std::vector<std::vector<std::uint32_t>> Analyzer::boundary_loops() const { return boundary_loops(s_.edge_incidence()); }

std::vector<std::vector<std::uint32_t>> Analyzer::boundary_loops(const OrderedListMap& inc) const {
  std::vector<RimEdge> rims;
  for (std::size_t k = 0; k < inc.size(); ++k) {
    if (inc.list(k).size() != 1) continue;
    std::uint64_t key = inc.keys()[k];
    rims.push_back({edge_key_lower(key), edge_key_upper(key), inc.list(k)[0]});
  }
  return walk_rims(rims);
}

std::vector<std::vector<std::uint32_t>> Analyzer::walk_rims(const std::vector<RimEdge>& edges) const {
  std::vector<std::vector<std::uint32_t>> loops;
  IntMap<std::uint64_t, std::vector<std::uint32_t>> by_key;
  for (std::uint32_t i = 0; i < edges.size(); ++i) by_key[edge_key(edges[i].a, edges[i].b)].push_back(i);
  std::vector<bool> visited(edges.size(), false);
  std::vector<std::uint32_t> adjacent;
  for (std::uint32_t e0 = 0; e0 < edges.size(); ++e0) {
    if (visited[e0]) continue;
    std::uint32_t cur = e0, a = edges[e0].a, b = edges[e0].b;
    std::vector<std::uint32_t> walk;
    bool closed = false;
    for (;;) {
      visited[cur] = true;
      walk.push_back(a);
      if (b == walk.front()) { closed = true; break; }
      std::uint32_t pivot = b, prev = a, t = edges[cur].triangle;
      std::size_t turns = s_.positions[pivot].triangles.size() + 1;
      bool found = false;
      std::uint32_t f = 0;
      for (std::size_t i = 0; i < turns; ++i) {
        bool has_f = false;
        for (int c = 0; c < 3; ++c) {
          std::uint32_t q = s_.corner_position(t, c);
          if (q != pivot && q != prev) { f = q; has_f = true; break; }
        }
        if (!has_f) break;
        s_.adjacent_triangles_into(pivot, f, adjacent);
        std::optional<std::uint32_t> next;
        for (std::uint32_t x : adjacent)
          if (x != t) { next = x; break; }
        if (!next) { found = true; break; }
        t = *next;
        prev = f;
      }
      if (!found) break;
      const std::vector<std::uint32_t>* listed = by_key.find(edge_key(pivot, f));
      std::optional<std::uint32_t> next_edge;
      if (listed)
        for (std::uint32_t idx : *listed)
          if (!visited[idx]) { next_edge = idx; break; }
      if (!next_edge) break;
      cur = *next_edge;
      a = pivot;
      b = f;
    }
    if (!closed) continue;
    // Cut the walk into simple loops at repeated positions.
    std::vector<std::uint32_t> stack;
    IntMap<std::uint32_t, std::uint32_t> at;
    auto keep = [&](std::vector<std::uint32_t> piece) {
      if (piece.size() >= 3) loops.push_back(std::move(piece));
    };
    for (std::uint32_t p : walk) {
      if (const std::uint32_t* found = at.find(p)) {
        std::size_t k = *found;
        std::vector<std::uint32_t> piece(stack.begin() + static_cast<std::ptrdiff_t>(k), stack.end());
        for (std::uint32_t x : piece) at.erase(x);
        stack.resize(k);
        keep(std::move(piece));
      }
      at[p] = static_cast<std::uint32_t>(stack.size());
      stack.push_back(p);
    }
    keep(std::move(stack));
  }
  return loops;
}

std::vector<IndexEdge> Analyzer::disagreeing_edges() const { return disagreeing_edges(s_.edge_incidence()); }

std::vector<IndexEdge> Analyzer::disagreeing_edges(const OrderedListMap& inc) const {
  std::vector<IndexEdge> out;
  for (std::size_t k = 0; k < inc.size(); ++k) {
    auto list = inc.list(k);
    if (list.size() != 2) continue;
    std::uint32_t u[3], w[3];
    for (int c = 0; c < 3; ++c) {
      u[c] = s_.corner_position(list[0], c);
      w[c] = s_.corner_position(list[1], c);
    }
    bool same = false;
    for (int i = 0; i < 3 && !same; ++i)
      for (int j = 0; j < 3; ++j)
        if (u[i] == w[j] && u[(i + 1) % 3] == w[(j + 1) % 3]) { same = true; break; }
    if (same) out.push_back({edge_key_lower(inc.keys()[k]), edge_key_upper(inc.keys()[k])});
  }
  return out;
}

std::vector<IndexEdge> Analyzer::edges_with(bool (*predicate)(std::size_t)) const {
  return edges_with(s_.edge_incidence(), predicate);
}

std::vector<IndexEdge> Analyzer::edges_with(const OrderedListMap& inc, bool (*predicate)(std::size_t)) const {
  std::vector<IndexEdge> out;
  for (std::size_t k = 0; k < inc.size(); ++k)
    if (predicate(inc.list(k).size())) out.push_back({edge_key_lower(inc.keys()[k]), edge_key_upper(inc.keys()[k])});
  return out;
}

std::vector<IndexEdge> Analyzer::non_manifold_edges() const { return non_manifold_edges(s_.edge_incidence()); }

std::vector<IndexEdge> Analyzer::non_manifold_edges(const OrderedListMap& inc) const {
  return edges_with(inc, [](std::size_t n) { return n > 2; });
}

// ------------------------------------------------------- components, defects

bool Analyzer::is_collapsed_triangle(std::uint32_t t) const {
  std::uint32_t p0 = s_.corner_position(t, 0), p1 = s_.corner_position(t, 1), p2 = s_.corner_position(t, 2);
  return p0 == p1 || p1 == p2 || p2 == p0;
}

std::vector<std::uint32_t> Analyzer::degenerate_triangles() const {
  std::vector<std::uint32_t> out;
  for (std::uint32_t t = 0; t < s_.triangles.size(); ++t) {
    if (s_.is_deleted(t)) continue;
    if (is_collapsed_triangle(t)) { out.push_back(t); continue; }
    const Vec3& a = s_.vertex_points[s_.triangles[t][0]];
    const Vec3& b = s_.vertex_points[s_.triangles[t][1]];
    const Vec3& c = s_.vertex_points[s_.triangles[t][2]];
    double ab = (a - b).length_sq(), bc = (b - c).length_sq(), ca = (c - a).length_sq();
    double L = max_num(max_num(std::sqrt(ab), std::sqrt(bc)), std::sqrt(ca));
    double tol = std::max(1e-7 * L, 1e-15);
    double tol2 = tol * tol;
    if (ab < tol2 || ca < tol2 || bc < tol2 || (b - a).cross(c - a).length() <= tol2) out.push_back(t);
  }
  return out;
}

std::vector<std::uint32_t> Analyzer::duplicate_triangles() const {
  // A triangle repeats an earlier one when both have the same positions in
  // the same cyclic order. Such triangles share their smallest position, so
  // they are compared only within the group of that position.
  auto key_of = [&](std::uint32_t t) {
    std::uint32_t p[3] = {s_.corner_position(t, 0), s_.corner_position(t, 1), s_.corner_position(t, 2)};
    int start = (p[2] < p[0] && p[2] < p[1]) ? 2 : (p[1] < p[0] ? 1 : 0);
    return Triple{p[start], p[(start + 1) % 3], p[(start + 2) % 3]};
  };
  auto counted = [&](std::uint32_t t) { return !s_.is_deleted(t) && !is_collapsed_triangle(t); };
  std::vector<std::uint32_t> begin(s_.positions.size() + 1, 0);
  for (std::uint32_t t = 0; t < s_.triangles.size(); ++t)
    if (counted(t)) ++begin[key_of(t)[0] + 1];
  for (std::size_t p = 0; p < s_.positions.size(); ++p) begin[p + 1] += begin[p];
  std::vector<std::uint32_t> group(begin.back());
  {
    std::vector<std::uint32_t> cursor(begin.begin(), begin.end() - 1);
    for (std::uint32_t t = 0; t < s_.triangles.size(); ++t)
      if (counted(t)) group[cursor[key_of(t)[0]]++] = t;
  }
  std::vector<std::uint32_t> out;
  std::vector<Triple> rest;  // (second, third position, triangle) of a large group
  for (std::size_t p = 0; p < s_.positions.size(); ++p) {
    const std::uint32_t b = begin[p], e = begin[p + 1];
    if (e - b < 2) continue;
    if (e - b <= 32) {
      // Each group lists its triangles in ascending order.
      for (std::uint32_t r = b + 1; r < e; ++r) {
        Triple kr = key_of(group[r]);
        for (std::uint32_t q = b; q < r; ++q) {
          Triple kq = key_of(group[q]);
          if (kq[1] == kr[1] && kq[2] == kr[2]) { out.push_back(group[r]); break; }
        }
      }
      continue;
    }
    rest.clear();
    for (std::uint32_t r = b; r < e; ++r) {
      Triple k = key_of(group[r]);
      rest.push_back({k[1], k[2], group[r]});
    }
    std::sort(rest.begin(), rest.end());
    for (std::size_t i = 1; i < rest.size(); ++i)
      if (rest[i][0] == rest[i - 1][0] && rest[i][1] == rest[i - 1][1]) out.push_back(rest[i][2]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::vector<std::uint32_t>> Analyzer::connected_components() const {
  return connected_components(s_.edge_incidence());
}

std::vector<std::vector<std::uint32_t>> Analyzer::connected_components(const OrderedListMap& inc) const {
  std::vector<std::vector<std::uint32_t>> comps;
  std::vector<bool> visited(s_.triangles.size(), false);
  std::vector<std::uint32_t> stack;
  for (std::size_t k = 0; k < inc.size(); ++k)
    for (std::uint32_t start : inc.list(k)) {
      if (visited[start]) continue;
      std::vector<std::uint32_t> comp;
      visited[start] = true;
      stack.push_back(start);
      while (!stack.empty()) {
        std::uint32_t x = stack.back();
        stack.pop_back();
        comp.push_back(x);
        for (int c = 0; c < 3; ++c) {
          auto nb = inc.get(edge_key(s_.corner_position(x, c), s_.corner_position(x, (c + 1) % 3)));
          if (!nb) continue;
          for (std::uint32_t y : *nb)
            if (!visited[y]) {
              visited[y] = true;
              stack.push_back(y);
            }
        }
      }
      comps.push_back(std::move(comp));
    }
  std::stable_sort(comps.begin(), comps.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return comps;
}

std::vector<std::uint32_t> Analyzer::non_manifold_vertices() const {
  std::vector<std::uint32_t> out;
  // The link of a position: the other two corners of each of its triangles
  // (by their index in `verts`), joined. A manifold position's link is one
  // path or cycle: every corner has at most two neighbours and all connect.
  std::vector<std::uint32_t> verts;
  std::vector<std::array<std::uint32_t, 2>> nbrs;
  std::vector<std::uint8_t> degree;
  std::vector<bool> reached;
  std::vector<std::uint32_t> queue;
  auto index_of = [&](std::uint32_t v) {
    for (std::size_t i = 0; i < verts.size(); ++i)
      if (verts[i] == v) return static_cast<std::uint32_t>(i);
    verts.push_back(v);
    nbrs.push_back({0, 0});
    degree.push_back(0);
    return static_cast<std::uint32_t>(verts.size() - 1);
  };
  // False when the corner would get a third neighbour.
  auto link = [&](std::uint32_t i, std::uint32_t j) {
    for (std::uint8_t k = 0; k < degree[i]; ++k)
      if (nbrs[i][k] == j) return true;
    if (degree[i] == 2) return false;
    nbrs[i][degree[i]++] = j;
    return true;
  };
  for (std::uint32_t p = 0; p < s_.positions.size(); ++p) {
    const auto& fan = s_.positions[p].triangles;
    if (fan.size() < 2) continue;
    verts.clear();
    nbrs.clear();
    degree.clear();
    bool bad = false;
    for (std::uint32_t t : fan) {
      if (s_.is_deleted(t)) continue;
      std::uint32_t others[3];
      int n = 0;
      for (int c = 0; c < 3; ++c) {
        std::uint32_t q = s_.corner_position(t, c);
        if (q != p) others[n++] = q;
      }
      if (n != 2 || others[0] == others[1]) continue;
      std::uint32_t i = index_of(others[0]);
      std::uint32_t j = index_of(others[1]);
      if (!link(i, j) || !link(j, i)) { bad = true; break; }
    }
    if (!bad) {
      if (verts.size() < 2) continue;
      reached.assign(verts.size(), false);
      queue.assign(1, 0);
      reached[0] = true;
      std::size_t count = 1;
      for (std::size_t h = 0; h < queue.size(); ++h) {
        std::uint32_t x = queue[h];
        for (std::uint8_t k = 0; k < degree[x]; ++k) {
          std::uint32_t y = nbrs[x][k];
          if (!reached[y]) {
            reached[y] = true;
            ++count;
            queue.push_back(y);
          }
        }
      }
      bad = count != verts.size();
    }
    if (bad) out.push_back(p);
  }
  return out;
}

// ---------------------------------------------------------- self-intersections

std::vector<TriItem> Analyzer::live_triangle_items() const {
  std::vector<TriItem> items;
  items.reserve(s_.live_triangle_count());
  for (std::uint32_t t = 0; t < s_.triangles.size(); ++t) {
    if (s_.is_deleted(t) || is_collapsed_triangle(t)) continue;
    TriItem it;
    for (int c = 0; c < 3; ++c) {
      it.corners[c] = s_.vertex_points[s_.triangles[t][c]];
      it.bounds.add(it.corners[c]);
    }
    it.triangle = t;
    items.push_back(it);
  }
  return items;
}

// ------------------------------------------------------------ pair predicates

namespace {

double longest_edge(const Triangle3& t) {
  return max_num(max_num((t[1] - t[0]).length(), (t[2] - t[1]).length()), (t[0] - t[2]).length());
}

double cross2(const Point2& p, const Point2& q, const Point2& r) {
  return (q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y);
}

double dist2(const Point2& a, const Point2& b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Keeps the two coordinates that remain when the normal's dominant axis is dropped.
Point2 project(const Vec3& p, const Vec3& n) {
  double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  if (ax > ay && ax > az) return {p.y, p.z};
  if (ay > az) return {p.x, p.z};
  return {p.x, p.y};
}

bool strictly_inside_2d(const Point2& P, const Triangle2& t, double tol) {
  double c0 = cross2(t[0], t[1], P), c1 = cross2(t[1], t[2], P), c2 = cross2(t[2], t[0], P);
  double l0 = tol * dist2(t[0], t[1]), l1 = tol * dist2(t[1], t[2]), l2 = tol * dist2(t[2], t[0]);
  return (c0 > l0 && c1 > l1 && c2 > l2) || (c0 < -l0 && c1 < -l1 && c2 < -l2);
}

bool beyond_opposite(double c1, double c2, double lim) {
  return (c1 > lim && c2 < -lim) || (c1 < -lim && c2 > lim);
}

}  // namespace

std::optional<Plane> plane_of(const Triangle3& t) {
  Vec3 v = (t[1] - t[0]).cross(t[2] - t[0]);
  double v2 = v.length_sq();
  if (!(v2 > 0.0)) return std::nullopt;
  double L = longest_edge(t);
  double vl = std::sqrt(v2);
  if (max_num(1e-15, 1e-7 * L) * L >= vl) return std::nullopt;
  Plane p;
  p.normal = v / vl;
  p.d = -p.normal.dot(t[0]);
  return p;
}

bool is_degenerate_triangle(const Triangle3& t, double eps) {
  double e2 = eps * eps;
  if (e2 > (t[0] - t[1]).length_sq() || e2 > (t[0] - t[2]).length_sq() || e2 > (t[1] - t[2]).length_sq()) return true;
  return e2 >= (t[1] - t[0]).cross(t[2] - t[0]).length();
}

std::vector<Vec3> triangle_plane_crossings(const Triangle3& t, const Plane& plane, double eps) {
  std::vector<Vec3> out;
  double d[3] = {plane.signed_distance(t[0]), plane.signed_distance(t[1]), plane.signed_distance(t[2])};
  auto add = [&](const Vec3& p) {
    for (const Vec3& q : out)
      if ((p - q).length() <= eps) return;
    out.push_back(p);
  };
  for (int i = 0; i < 3; ++i) {
    int k = (i + 1) % 3;
    if (std::fabs(d[i]) <= eps) {
      add(t[i]);
    } else if ((d[i] > eps && d[k] < -eps) || (d[i] < -eps && d[k] > eps)) {
      add(t[i] + (t[k] - t[i]) * (d[i] / (d[i] - d[k])));
    }
  }
  return out;
}

bool strictly_inside_triangle_3d(const Vec3& p, const Triangle3& t, double eps) {
  std::optional<Plane> pl = plane_of(t);
  if (!pl) return false;
  double L = longest_edge(t);
  double tol = max_num(eps, max_num(1e-15, 1e-7 * L));
  if (std::fabs(pl->signed_distance(p)) > tol) return false;
  Triangle2 t2 = {project(t[0], pl->normal), project(t[1], pl->normal), project(t[2], pl->normal)};
  return strictly_inside_2d(project(p, pl->normal), t2, tol);
}

bool triangles_interior_overlap_2d(const Triangle2& a, const Triangle2& b, double eps) {
  Point2 ca{(a[0].x + a[1].x + a[2].x) / 3.0, (a[0].y + a[1].y + a[2].y) / 3.0};
  Point2 cb{(b[0].x + b[1].x + b[2].x) / 3.0, (b[0].y + b[1].y + b[2].y) / 3.0};
  if (strictly_inside_2d(ca, b, eps) || strictly_inside_2d(cb, a, eps)) return true;
  for (int i = 0; i < 3; ++i)
    if (strictly_inside_2d(a[i], b, eps) || strictly_inside_2d(b[i], a, eps)) return true;
  for (int i = 0; i < 3; ++i) {
    const Point2& P = a[i];
    const Point2& Q = a[(i + 1) % 3];
    for (int j = 0; j < 3; ++j) {
      const Point2& R = b[j];
      const Point2& S = b[(j + 1) % 3];
      if (beyond_opposite(cross2(P, Q, R), cross2(P, Q, S), eps * dist2(P, Q)) &&
          beyond_opposite(cross2(R, S, P), cross2(R, S, Q), eps * dist2(R, S)))
        return true;
    }
  }
  return false;
}

namespace {

// What the pair test needs of one triangle for a given tolerance; the search
// prepares it once per triangle instead of once per candidate pair. `usable`
// is false for a triangle that is degenerate for the tolerance or has no
// plane: such a triangle intersects nothing.
struct Prepared {
  Plane plane;
  double longest = 0.0;
  bool usable = false;
};

// is_degenerate_triangle, then plane_of, with the longest edge measured once.
Prepared prepare(const Triangle3& t, double eps) {
  Prepared p;
  if (is_degenerate_triangle(t, eps)) return p;
  Vec3 v = (t[1] - t[0]).cross(t[2] - t[0]);
  double v2 = v.length_sq();
  if (!(v2 > 0.0)) return p;
  double L = longest_edge(t);
  double vl = std::sqrt(v2);
  if (max_num(1e-15, 1e-7 * L) * L >= vl) return p;
  p.plane.normal = v / vl;
  p.plane.d = -p.plane.normal.dot(t[0]);
  p.longest = L;
  p.usable = true;
  return p;
}

// triangle_plane_crossings into a fixed buffer: at most three points.
int crossings_into(const Triangle3& t, const Plane& plane, double eps, Vec3* out) {
  int n = 0;
  double d[3] = {plane.signed_distance(t[0]), plane.signed_distance(t[1]), plane.signed_distance(t[2])};
  auto add = [&](const Vec3& p) {
    for (int i = 0; i < n; ++i)
      if ((p - out[i]).length() <= eps) return;
    out[n++] = p;
  };
  for (int i = 0; i < 3; ++i) {
    int k = (i + 1) % 3;
    if (std::fabs(d[i]) <= eps) {
      add(t[i]);
    } else if ((d[i] > eps && d[k] < -eps) || (d[i] < -eps && d[k] > eps)) {
      add(t[i] + (t[k] - t[i]) * (d[i] / (d[i] - d[k])));
    }
  }
  return n;
}

// strictly_inside_triangle_3d with the triangle's plane and longest edge
// already known.
bool strictly_inside_prepared(const Vec3& p, const Triangle3& t, const Prepared& q, double eps) {
  double tol = max_num(eps, max_num(1e-15, 1e-7 * q.longest));
  if (std::fabs(q.plane.signed_distance(p)) > tol) return false;
  const Vec3& n = q.plane.normal;
  Triangle2 t2 = {project(t[0], n), project(t[1], n), project(t[2], n)};
  return strictly_inside_2d(project(p, n), t2, tol);
}

bool properly_intersect(const Triangle3& a, const Prepared& qa, const Triangle3& b, const Prepared& qb, double eps) {
  if (!qa.usable || !qb.usable) return false;
  const Plane& pa = qa.plane;
  const Plane& pb = qb.plane;
  double db[3], da[3];
  for (int i = 0; i < 3; ++i) db[i] = pa.signed_distance(b[i]);
  auto one_side = [eps](const double* d) {
    return (d[0] > eps && d[1] > eps && d[2] > eps) || (d[0] < -eps && d[1] < -eps && d[2] < -eps);
  };
  if (one_side(db)) return false;
  for (int i = 0; i < 3; ++i) da[i] = pb.signed_distance(a[i]);
  if (one_side(da)) return false;
  bool coplanar = true;
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(da[i]) <= eps && std::fabs(db[i]) <= eps)) coplanar = false;
  if (coplanar) {
    const Vec3& n = pa.normal;
    Triangle2 a2 = {project(a[0], n), project(a[1], n), project(a[2], n)};
    Triangle2 b2 = {project(b[0], n), project(b[1], n), project(b[2], n)};
    return triangles_interior_overlap_2d(a2, b2, eps);
  }
  Vec3 u = pa.normal.cross(pb.normal);
  double ul = u.length();
  // Nearly parallel planes: the tilt of one plane against the other over the
  // longer triangle stays within the tolerance. (Comparing the tolerance, a
  // length, with the bare sine would depend on the mesh's units.)
  if (eps >= ul * std::max(qa.longest, qb.longest)) return false;
  Vec3 ca[3], cb[3];
  int na = crossings_into(a, pb, eps, ca);
  if (na < 2) return false;
  int nb = crossings_into(b, pa, eps, cb);
  if (nb < 2) return false;
  Vec3 e = u / ul;
  double loA = e.dot(ca[0]), hiA = loA, loB = e.dot(cb[0]), hiB = loB;
  for (int i = 0; i < na; ++i) { double v = e.dot(ca[i]); loA = std::min(loA, v); hiA = std::max(hiA, v); }
  for (int i = 0; i < nb; ++i) { double v = e.dot(cb[i]); loB = std::min(loB, v); hiB = std::max(hiB, v); }
  double lo = std::max(loA, loB), hi = std::min(hiA, hiB);
  if (hi - lo <= eps) return false;
  double m = (lo + hi) / 2.0;
  Vec3 X = ca[0] + e * (m - e.dot(ca[0]));
  return strictly_inside_prepared(X, a, qa, eps) && strictly_inside_prepared(X, b, qb, eps);
}

}  // namespace

bool triangles_properly_intersect_scaled(const Triangle3& a, const Triangle3& b, double eps_a, double eps_b) {
  Prepared qa = prepare(a, eps_a), qb = prepare(b, eps_b);
  return properly_intersect(a, qa, b, qb, std::max(eps_a, eps_b));
}

namespace {

// The pair test with the second triangle prepared only once the cheap test
// against the first triangle's plane has not already settled it.
bool properly_intersect_with(const Triangle3& a, const Prepared& qa, const Triangle3& b, std::optional<Prepared>& qb,
                             double eps) {
  const Plane& pa = qa.plane;
  double d0 = pa.signed_distance(b[0]), d1 = pa.signed_distance(b[1]), d2 = pa.signed_distance(b[2]);
  if ((d0 > eps && d1 > eps && d2 > eps) || (d0 < -eps && d1 < -eps && d2 < -eps)) return false;
  if (!qb) qb = prepare(b, eps);
  return properly_intersect(a, qa, b, *qb, eps);
}

Triangle3 corners_of(const MeshStructure& s, std::uint32_t t) {
  const Tri& c = s.triangles[t];
  return {s.vertex_points[c[0]], s.vertex_points[c[1]], s.vertex_points[c[2]]};
}

Aabb bounds_of(const Triangle3& c) {
  Aabb b;
  for (const Vec3& p : c) b.add(p);
  return b;
}

// boxes_overlap(q, bounds_of(b)) for a triangle with finite corners, whose
// bounds are then the plain minimum and maximum of the corners.
bool exact_boxes_overlap(const Aabb& q, const Triangle3& b) {
  auto axis = [&](double lo, double hi, double u, double v, double w) {
    return hi >= std::min(std::min(u, v), w) && std::max(std::max(u, v), w) >= lo;
  };
  return axis(q.lower.x, q.higher.x, b[0].x, b[1].x, b[2].x) && axis(q.lower.y, q.higher.y, b[0].y, b[1].y, b[2].y) &&
         axis(q.lower.z, q.higher.z, b[0].z, b[1].z, b[2].z);
}

// Single-precision box that contains the double one: cheap to store and test,
// it only narrows the candidates; the exact boxes decide.
struct FloatBox {
  float lower[3], higher[3];
};

float round_down(double x) {
  float f = static_cast<float>(x);
  if (static_cast<double>(f) > x) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}

float round_up(double x) {
  float f = static_cast<float>(x);
  if (static_cast<double>(f) < x) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

FloatBox float_box(const Aabb& b) {
  return {{round_down(b.lower.x), round_down(b.lower.y), round_down(b.lower.z)},
          {round_up(b.higher.x), round_up(b.higher.y), round_up(b.higher.z)}};
}

bool float_boxes_overlap(const FloatBox& a, const FloatBox& b) {
  return a.higher[0] >= b.lower[0] && b.higher[0] >= a.lower[0] && a.higher[1] >= b.lower[1] &&
         b.higher[1] >= a.lower[1] && a.higher[2] >= b.lower[2] && b.higher[2] >= a.lower[2];
}

void grow(FloatBox& into, const FloatBox& b) {
  for (int k = 0; k < 3; ++k) {
    into.lower[k] = std::min(into.lower[k], b.lower[k]);
    into.higher[k] = std::max(into.higher[k], b.higher[k]);
  }
}

std::uint32_t spread_bits(std::uint32_t v) {
  v &= 0x3ffu;
  v = (v | (v << 16)) & 0x030000ffu;
  v = (v | (v << 8)) & 0x0300f00fu;
  v = (v | (v << 4)) & 0x030c30c3u;
  v = (v | (v << 2)) & 0x09249249u;
  return v;
}

// Which pairs to test is decided here on a compact hierarchy of its own:
// the triangles that can intersect anything, in space-filling-curve order,
// grouped in leaves of kLeaf and paired up level by level. Only the set of
// pairs it yields matters; their order is fixed afterwards.
constexpr std::size_t kLeaf = 8;

struct CandidateIndex {
  const MeshStructure* s = nullptr;
  double w = 0.0;
  // Per position in curve order; left uninitialised until the parallel pass
  // that fills them, so their pages are first touched there.
  std::size_t size = 0;
  std::unique_ptr<std::uint32_t[]> triangle;
  std::unique_ptr<FloatBox[]> box;
  std::vector<FloatBox> node_box;       // all levels, leaves first
  std::vector<std::uint32_t> node_last; // greatest triangle index below the node
  std::vector<std::size_t> level_begin; // node_box offset of each level, plus the end
};

void build_levels(CandidateIndex& x) {
  const std::size_t m = x.size;
  std::size_t count = (m + kLeaf - 1) / kLeaf;
  x.level_begin.push_back(0);
  x.node_box.reserve(2 * count + 1);
  x.node_last.reserve(2 * count + 1);
  for (std::size_t k = 0; k < count; ++k) {
    std::size_t b = k * kLeaf, e = std::min(m, b + kLeaf);
    FloatBox fb = x.box[b];
    std::uint32_t last = x.triangle[b];
    for (std::size_t p = b + 1; p < e; ++p) {
      grow(fb, x.box[p]);
      last = std::max(last, x.triangle[p]);
    }
    x.node_box.push_back(fb);
    x.node_last.push_back(last);
  }
  x.level_begin.push_back(x.node_box.size());
  while (count > 1) {
    std::size_t below = x.level_begin[x.level_begin.size() - 2];
    std::size_t next = (count + 1) / 2;
    for (std::size_t k = 0; k < next; ++k) {
      std::size_t c = below + 2 * k;
      FloatBox fb = x.node_box[c];
      std::uint32_t last = x.node_last[c];
      if (2 * k + 1 < count) {
        grow(fb, x.node_box[c + 1]);
        last = std::max(last, x.node_last[c + 1]);
      }
      x.node_box.push_back(fb);
      x.node_last.push_back(last);
    }
    x.level_begin.push_back(x.node_box.size());
    count = next;
  }
}

struct FoundPair {
  std::uint32_t first, second;
};

// Every intersecting pair of a triangle of leaf `leaf` with a later triangle.
// The leaf walks the index once for all its triangles.
void pairs_of_leaf(const CandidateIndex& x, std::size_t leaf, std::vector<std::uint64_t>& stack,
                   std::vector<FoundPair>& out) {
  const std::size_t m = x.size;
  const std::size_t r0 = leaf * kLeaf, n = std::min(m, r0 + kLeaf) - r0;
  std::uint32_t ta[kLeaf];
  Triangle3 a[kLeaf];
  Prepared qa[kLeaf];
  Aabb exact[kLeaf];
  std::uint32_t first = std::numeric_limits<std::uint32_t>::max();
  for (std::size_t i = 0; i < n; ++i) {
    ta[i] = x.triangle[r0 + i];
    a[i] = corners_of(*x.s, ta[i]);
    qa[i] = prepare(a[i], x.w);
    exact[i] = bounds_of(a[i]);
    first = std::min(first, ta[i]);
  }
  const FloatBox& q = x.node_box[leaf];
  const std::size_t levels = x.level_begin.size() - 1;
  stack.clear();
  stack.push_back(static_cast<std::uint64_t>(levels - 1) << 32);
  while (!stack.empty()) {
    std::uint64_t top = stack.back();
    stack.pop_back();
    std::size_t h = static_cast<std::size_t>(top >> 32), k = static_cast<std::uint32_t>(top);
    std::size_t node = x.level_begin[h] + k;
    if (x.node_last[node] <= first || !float_boxes_overlap(q, x.node_box[node])) continue;
    if (h > 0) {
      std::size_t below = x.level_begin[h] - x.level_begin[h - 1];
      std::uint64_t child = (static_cast<std::uint64_t>(h - 1) << 32) | (2 * k);
      if (2 * k + 1 < below) stack.push_back(child + 1);
      stack.push_back(child);
      continue;
    }
    for (std::size_t r = k * kLeaf, e = std::min(m, r + kLeaf); r < e; ++r) {
      const std::uint32_t tj = x.triangle[r];
      if (tj <= first || !float_boxes_overlap(q, x.box[r])) continue;
      const FloatBox& fb = x.box[r];
      bool loaded = false;
      Triangle3 b;
      std::optional<Prepared> qb;
      for (std::size_t i = 0; i < n; ++i) {
        if (tj <= ta[i] || !float_boxes_overlap(x.box[r0 + i], fb)) continue;
        if (!loaded) {
          b = corners_of(*x.s, tj);
          loaded = true;
        }
        if (!exact_boxes_overlap(exact[i], b)) continue;
        if (properly_intersect_with(a[i], qa[i], b, qb, x.w)) out.push_back({ta[i], tj});
      }
    }
  }
}

struct ParallelSearch {
  const CandidateIndex* x;
  std::mutex lock;
  std::vector<FoundPair> found;
};

}  // namespace

std::vector<TrianglePair> Analyzer::self_intersecting_triangle_pairs() const {
  CandidateIndex x;
  x.s = &s_;
  x.w = s_.weld_distance();
  // Items are the live, uncollapsed triangles; those that are degenerate for
  // the tolerance or have no plane never pair and stay out of the index.
  const std::size_t nt = s_.triangles.size();
  const bool on_pool = s_.live_triangle_count() >= kParallelSearchItems;
  std::vector<std::uint8_t> kind(nt, 0);  // 1: an item, 2: an item that can pair
  struct Scan {
    const Analyzer* an;
    const MeshStructure* s;
    std::uint8_t* kind;
    double w;
    std::mutex lock;
    Aabb extent;
  } scan{this, &s_, kind.data(), x.w, {}, {}};
  auto scan_range = [](void* c, std::size_t b, std::size_t e) {
    Scan& j = *static_cast<Scan*>(c);
    Aabb ext;
    for (std::size_t i = b; i < e; ++i) {
      std::uint32_t t = static_cast<std::uint32_t>(i);
      if (j.s->is_deleted(t) || j.an->is_collapsed_triangle(t)) continue;
      Triangle3 c3 = corners_of(*j.s, t);
      if (!prepare(c3, j.w).usable) {
        j.kind[i] = 1;
        continue;
      }
      j.kind[i] = 2;
      for (const Vec3& p : c3) ext.add(p);
    }
    std::lock_guard<std::mutex> g(j.lock);
    j.extent.add(ext.lower);
    j.extent.add(ext.higher);
  };
  if (on_pool) par::for_ranges(nt, 0, scan_range, &scan);
  else scan_range(&scan, 0, nt);
  std::size_t items = 0;
  std::vector<std::uint64_t> keyed;
  keyed.reserve(s_.live_triangle_count());
  for (std::size_t i = 0; i < nt; ++i) {
    items += kind[i] != 0;
    if (kind[i] == 2) keyed.push_back(i);
  }
  std::vector<std::uint8_t>().swap(kind);
  if (items < 2 || keyed.size() < 2) return {};
  // Order along a space-filling curve through the box centres, 10 bits per
  // axis, so that neighbours in space share leaves. The order only steers
  // which boxes are compared; it does not change the pairs found.
  struct Keys {
    const MeshStructure* s;
    std::uint64_t* keyed;
    Vec3 lower;
    double sx, sy, sz;
  } keys{&s_, keyed.data(), scan.extent.lower, 0, 0, 0};
  {
    const Vec3 size = scan.extent.higher - scan.extent.lower;
    auto scale = [](double e) { return e > 0.0 ? 1023.0 / e : 0.0; };
    keys.sx = scale(size.x);
    keys.sy = scale(size.y);
    keys.sz = scale(size.z);
  }
  auto key_range = [](void* c, std::size_t b, std::size_t e) {
    Keys& j = *static_cast<Keys*>(c);
    // Not-a-number (from an overflowing extent) falls to cell 0.
    auto cell = [](double v) {
      std::uint32_t c = v > 0.0 ? (v < 1023.0 ? static_cast<std::uint32_t>(v) : 1023u) : 0u;
      return static_cast<std::uint64_t>(spread_bits(c));
    };
    for (std::size_t i = b; i < e; ++i) {
      std::uint64_t& k = j.keyed[i];
      Aabb bb = bounds_of(corners_of(*j.s, static_cast<std::uint32_t>(k)));
      Vec3 c3 = (bb.lower + bb.higher) * 0.5;
      std::uint64_t code = cell((c3.x - j.lower.x) * j.sx) | (cell((c3.y - j.lower.y) * j.sy) << 1) |
                           (cell((c3.z - j.lower.z) * j.sz) << 2);
      k |= code << 32;
    }
  };
  if (on_pool) par::for_ranges(keyed.size(), 0, key_range, &keys);
  else key_range(&keys, 0, keyed.size());
  {
    // Three stable counting passes of 10 bits over the code.
    const std::size_t nk = keyed.size();
    std::unique_ptr<std::uint64_t[]> tmp(new std::uint64_t[nk]);
    std::uint64_t* from = keyed.data();
    std::uint64_t* to = tmp.get();
    for (int shift = 32; shift < 62; shift += 10) {
      std::size_t counts[1025] = {};
      for (std::size_t i = 0; i < nk; ++i) ++counts[((from[i] >> shift) & 1023u) + 1];
      for (int d = 0; d < 1024; ++d) counts[d + 1] += counts[d];
      for (std::size_t i = 0; i < nk; ++i) to[counts[(from[i] >> shift) & 1023u]++] = from[i];
      std::swap(from, to);
    }
    if (from != keyed.data()) std::copy(from, from + nk, keyed.data());
  }
  x.size = keyed.size();
  x.triangle.reset(new std::uint32_t[x.size]);
  x.box.reset(new FloatBox[x.size]);
  struct Boxes {
    CandidateIndex* x;
    const std::uint64_t* keyed;
  } boxes_job{&x, keyed.data()};
  auto box_range = [](void* c, std::size_t b, std::size_t e) {
    Boxes& j = *static_cast<Boxes*>(c);
    for (std::size_t p = b; p < e; ++p) {
      std::uint32_t t = static_cast<std::uint32_t>(j.keyed[p]);
      j.x->triangle[p] = t;
      j.x->box[p] = float_box(bounds_of(corners_of(*j.x->s, t)));
    }
  };
  if (on_pool) par::for_ranges(keyed.size(), 0, box_range, &boxes_job);
  else box_range(&boxes_job, 0, keyed.size());
  std::vector<std::uint64_t>().swap(keyed);
  build_levels(x);

  std::vector<FoundPair> found;
  const std::size_t leaves = x.level_begin[1];
  if (items < kParallelSearchItems) {
    std::vector<std::uint64_t> stack;
    for (std::size_t l = 0; l < leaves; ++l) pairs_of_leaf(x, l, stack, found);
  } else {
    ParallelSearch ps{&x, {}, {}};
    par::for_ranges(
        leaves, 0,
        [](void* c, std::size_t b, std::size_t e) {
          ParallelSearch& job = *static_cast<ParallelSearch*>(c);
          std::vector<std::uint64_t> stack;
          std::vector<FoundPair> mine;
          for (std::size_t l = b; l < e; ++l) pairs_of_leaf(*job.x, l, stack, mine);
          if (mine.empty()) return;
          std::lock_guard<std::mutex> g(job.lock);
          job.found.insert(job.found.end(), mine.begin(), mine.end());
        },
        &ps);
    found = std::move(ps.found);
  }
  if (found.empty()) return {};

  // Pairs are listed by first triangle; a first triangle's partners in the
  // order in which the box hierarchy over all items lists them.
  std::sort(found.begin(), found.end(), [](const FoundPair& a, const FoundPair& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  bool shared_first = false;
  for (std::size_t i = 1; i < found.size() && !shared_first; ++i) shared_first = found[i].first == found[i - 1].first;
  if (shared_first) {
    std::vector<std::uint32_t> item_of(s_.triangles.size(), 0);
    std::vector<Aabb> boxes;
    boxes.reserve(items);
    for (std::uint32_t t = 0; t < s_.triangles.size(); ++t) {
      if (s_.is_deleted(t) || is_collapsed_triangle(t)) continue;
      item_of[t] = static_cast<std::uint32_t>(boxes.size());
      boxes.push_back(bounds_of(corners_of(s_, t)));
    }
    Bvh bvh = Bvh::build(std::move(boxes));
    // Position of each item in the hierarchy's listing: leaf by leaf in node
    // order, each leaf's items in their stored order.
    std::vector<std::uint32_t> rank(items, 0);
    std::uint32_t next = 0;
    for (const BvhNode& node : bvh.nodes())
      for (std::uint32_t it : bvh.items(node)) rank[it] = next++;
    for (FoundPair& f : found) f.second = item_of[f.second], f.first = item_of[f.first];
    std::sort(found.begin(), found.end(), [&](const FoundPair& a, const FoundPair& b) {
      return a.first != b.first ? a.first < b.first : rank[a.second] < rank[b.second];
    });
    std::vector<std::uint32_t> triangle_of(items);
    for (std::uint32_t t = 0; t < s_.triangles.size(); ++t)
      if (!s_.is_deleted(t) && !is_collapsed_triangle(t)) triangle_of[item_of[t]] = t;
    for (FoundPair& f : found) f.first = triangle_of[f.first], f.second = triangle_of[f.second];
  }
  std::vector<TrianglePair> result;
  result.reserve(found.size());
  for (const FoundPair& f : found) result.emplace_back(f.first, f.second);
  return result;
}

}  // namespace meshops
