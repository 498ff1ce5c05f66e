// Open edges and the seams they form: which boundary edges lie along other
// boundary edges running the opposite way, the stretches no such edge covers
// (holes), and edge ends that stop in the middle of another edge
// (T-junctions).
#include <algorithm>
#include <cmath>

#include "meshops/analyzer.h"
#include "meshops/bvh.h"
#include "meshops/job.h"

namespace meshops {

namespace {

const Vec3& point_of(const MeshStructure& s, std::uint32_t p) { return s.positions[p].point; }

Aabb half_edge_box(const HalfEdge& e, const MeshStructure& s, double margin) {
  Aabb b;
  b.add(point_of(s, e.from));
  b.add(point_of(s, e.to));
  if (b.is_empty()) return b;
  Vec3 m{margin, margin, margin};
  b.lower = b.lower - m;
  b.higher = b.higher + m;
  return b;
}

// The stretch of the open edge q that the half-edge f covers, when f runs
// the other way along q's line within the tolerance.
bool cover_of(const MeshStructure& s, const HalfEdge& q, const HalfEdge& f, double tol, SeamCover& out) {
  if (f.triangle == q.triangle) return false;
  if (!(f.direction.dot(q.direction) < 0.0)) return false;
  const Vec3& qa = point_of(s, q.from);
  const Vec3& fa = point_of(s, f.from);
  const Vec3& fb = point_of(s, f.to);
  double s_from = (fa - qa).dot(q.direction);
  double s_to = (fb - qa).dot(q.direction);
  double start = std::max(s_to, 0.0);
  double end = std::min(q.length, s_from);
  if (!(start < end) || !(s_from - s_to > 0.0)) return false;
  auto off_line = [&](double v) {
    Vec3 pf = fa + ((fb - fa) * (s_from - v)) / (s_from - s_to);
    Vec3 pq = qa + q.direction * v;
    return (pf - pq).length() > tol;
  };
  if (off_line(start) || off_line(end)) return false;
  out = {start, end, s_from, s_to, f.triangle, f.from, f.to};
  return true;
}

}  // namespace

// Every half-edge of the live, uncollapsed triangles; open are those whose
// directed edge is used more often than its reverse, except edges shared by
// exactly two triangles.
HalfEdges Analyzer::half_edges() const {
  const OrderedListMap& incidence = edge_incidence();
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

// For every open half-edge longer than the tolerance, the covers found by a
// box query over all half-edges, in the hierarchy's order.
const SeamCoverage& Analyzer::seam_coverage() const {
  if (coverage_) return *coverage_;
  SeamCoverage& sc = coverage_.emplace();
  sc.tolerance = 2.0 * s_.weld_distance();
  const double tol = sc.tolerance;
  HalfEdges he = half_edges();
  for (std::uint32_t i : he.open) sc.open.push_back(he.all[i]);
  if (sc.open.empty()) return sc;
  std::vector<Aabb> boxes;
  boxes.reserve(he.all.size());
  for (const HalfEdge& e : he.all) boxes.push_back(half_edge_box(e, s_, tol));
  bvh::Bvh bvh = bvh::Bvh::build(std::move(boxes));
  sc.covers.assign(sc.open.size(), {});
  std::vector<std::uint32_t> hits;
  SeamCover cover;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < sc.open.size(); ++i) {
    const HalfEdge& q = sc.open[i];
    if (!(q.length > tol)) continue;
    job::tick();
    hits.clear();
    if (!bvh.nodes().empty()) bvh.collect(0, half_edge_box(q, s_, tol), hits);
    std::vector<SeamCover>& mine = sc.covers[i];
    for (std::uint32_t h : hits) {
      job::tick();
      if (cover_of(s_, q, he.all[h], tol, cover)) mine.push_back(cover);
    }
    kept += mine.capacity();
    coverage_held_.set(kept * sizeof(SeamCover) + hits.capacity() * sizeof(std::uint32_t));
  }
  return sc;
}

// Sweeps each open edge's covers from its start: every gap longer than the
// tolerance is reported.
std::vector<UncoveredBoundary> Analyzer::uncovered_boundary() const {
  const SeamCoverage& sc = seam_coverage();
  std::vector<UncoveredBoundary> out;
  const double tol = sc.tolerance;
  job::Held held;
  for (std::size_t i = 0; i < sc.open.size(); ++i) {
    const HalfEdge& q = sc.open[i];
    if (!(q.length > tol)) continue;
    job::tick();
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
    held.set(out.capacity() * sizeof(UncoveredBoundary));
  }
  return out;
}

// An end of a covering edge that projects inside the covered edge, farther
// than the tolerance from both its ends; each (end, edge) once.
std::vector<EdgeEndingInMiddle> Analyzer::edges_ending_in_middle_of_another_edge() const {
  const SeamCoverage& sc = seam_coverage();
  std::vector<EdgeEndingInMiddle> out;
  const double tol = sc.tolerance;
  IntSet<Triple> seen;
  std::vector<std::uint32_t> neighbours;
  // The found ends, and the set that keeps them apart (a few words each).
  job::Held held;
  for (std::size_t i = 0; i < sc.open.size(); ++i) {
    const HalfEdge& q = sc.open[i];
    if (!(q.length > tol)) continue;
    const Vec3& qa = point_of(s_, q.from);
    held.set(out.capacity() * sizeof(EdgeEndingInMiddle) + 4 * out.size() * sizeof(Triple));
    for (const SeamCover& c : sc.covers[i]) {
      job::tick();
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

}  // namespace meshops
