#include "meshops/geom2d.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>

namespace meshops::geom2d {

namespace {

double cross(const Vec2& a, const Vec2& b) { return a.x * b.y - a.y * b.x; }
double dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
double norm(const Vec2& a) { return std::sqrt(a.x * a.x + a.y * a.y); }

double signed_distance(const Vec2& q, const Vec2& a, const Vec2& b) {
  const double l = norm(b - a);
  if (l < 1e-20) return norm(q - a);
  return cross(b - a, q - a) / l;
}

bool in_box(const Box2& b, const Vec2& p) {
  return b.lower.x <= p.x && p.x <= b.higher.x && b.lower.y <= p.y && p.y <= b.higher.y;
}

// The warning of an outline that cannot be cut goes to the host's log; the
// WebAssembly module has nowhere to write it.
void warn_no_ear(std::size_t n) {
#ifndef __EMSCRIPTEN__
  std::fprintf(stderr, "kolmo-shell: triangulatePolygon: no ear clipping found for a %zu-vertex outline\n", n);
#else
  (void)n;
#endif
}

}  // namespace

BitSet::BitSet(std::size_t n, bool all) : words_(std::max<std::size_t>(1, (n + 63) / 64), 0) {
  if (all)
    for (std::size_t i = 0; i < n; ++i) set(i);
}
void BitSet::clear_all() { std::fill(words_.begin(), words_.end(), 0); }
void BitSet::or_with(const BitSet& o) {
  for (std::size_t w = 0; w < std::min(words_.size(), o.words_.size()); ++w) words_[w] |= o.words_[w];
}
void BitSet::and_with(const BitSet& o) {
  for (std::size_t w = 0; w < std::min(words_.size(), o.words_.size()); ++w) words_[w] &= o.words_[w];
}
void BitSet::append_members(std::vector<std::size_t>& out) const {
  for (std::size_t w = 0; w < words_.size(); ++w)
    for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1)
      out.push_back(64 * w + static_cast<std::size_t>(__builtin_ctzll(bits)));
}

PointBuckets PointBuckets::build(const std::vector<Vec2>& points, Vec2 origin, Vec2 extent) {
  PointBuckets b;
  const std::size_t n = points.size();
  b.cells = static_cast<std::size_t>(std::floor(std::sqrt(static_cast<double>(n)))) + 1;
  b.columns.assign(b.cells, BitSet(n));
  b.rows.assign(b.cells, BitSet(n));
  b.row_hits = BitSet(n);
  b.column_hits = BitSet(n);
  b.origin = origin;
  b.extent = extent;
  for (std::size_t i = 0; i < n; ++i) b.add(i, points[i]);
  return b;
}

std::size_t PointBuckets::cell(double v, double lower, double size) const {
  const double c = std::floor((v - lower) * static_cast<double>(cells) / size);
  if (!(c >= 0.0)) return 0;
  if (c > static_cast<double>(cells - 1)) return cells - 1;
  return static_cast<std::size_t>(c);
}

void PointBuckets::add(std::size_t index, const Vec2& p) {
  columns[cell(p.x, origin.x, extent.x)].set(index);
  rows[cell(p.y, origin.y, extent.y)].set(index);
}

void PointBuckets::near(const Box2& box, const BitSet& alive, std::vector<std::size_t>& out) {
  row_hits.clear_all();
  column_hits.clear_all();
  for (std::size_t r = cell(box.lower.y, origin.y, extent.y), e = cell(box.higher.y, origin.y, extent.y); r <= e; ++r)
    row_hits.or_with(rows[r]);
  for (std::size_t c = cell(box.lower.x, origin.x, extent.x), e = cell(box.higher.x, origin.x, extent.x); c <= e; ++c)
    column_hits.or_with(columns[c]);
  row_hits.and_with(column_hits);
  row_hits.and_with(alive);
  out.clear();
  row_hits.append_members(out);
}

Clipper::Clipper(const std::vector<Vec2>& pts, std::optional<PointBuckets> b)
    : points(pts), buckets(std::move(b)), alive(pts.size(), true) {
  const std::size_t n = points.size();
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += cross(points[(i + n - 1) % n], points[i]);
  ccw = sum / 2.0 > 0.0;
  Vec2 lower = points[0], upper = points[0];
  for (const Vec2& p : points) {
    lower = {std::min(lower.x, p.x), std::min(lower.y, p.y)};
    upper = {std::max(upper.x, p.x), std::max(upper.y, p.y)};
  }
  const double d = std::hypot(upper.x - lower.x, upper.y - lower.y);
  eps = std::max(1e-7 * std::fabs(d), 1e-15);
  weld = std::max(1e-6 * d, 1e-15);
  edge_tol = std::max(1e-13 * std::max(norm(lower), norm(upper)), 1e-15);
  prev.resize(n);
  next.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    prev[i] = (i + n - 1) % n;
    next[i] = (i + 1) % n;
  }
  head = 0;
  live = n;
}

void Clipper::remove(std::size_t v) {
  next[prev[v]] = next[v];
  prev[next[v]] = prev[v];
  if (head == v) head = next[v];
  alive.clear(v);
  --live;
}

std::vector<std::size_t> Clipper::ring_vertices_at(const Vec2& x) {
  std::vector<std::size_t> found;
  if (buckets) {
    buckets->near(Box2{x, x}, alive, found);
  } else {
    std::size_t v = head;
    for (std::size_t k = 0; k < live; ++k, v = next[v]) found.push_back(v);
  }
  std::vector<std::size_t> out;
  for (std::size_t v : found)
    if (points[v].x == x.x && points[v].y == x.y) out.push_back(v);
  return out;
}

bool Clipper::drop_spikes(std::size_t start) {
  if (live < 3) return false;
  const std::size_t live0 = live;
  std::vector<std::size_t> stack{start};
  while (!stack.empty() && live > 2) {
    const std::size_t v = stack.back();
    stack.pop_back();
    if (!alive.test(v)) continue;
    const std::size_t p = prev[v], q = next[v];
    const Vec2 P = points[p], V = points[v], Q = points[q];
    bool spike = false;
    const Vec2 vp = V - P, qp = Q - P;
    if (dot(vp, vp) <= weld * weld) {
      if (!(V.x == P.x && V.y == P.y)) {
        for (std::size_t u : ring_vertices_at(V)) {
          points[u] = P;
          if (buckets) buckets->add(u, P);
          if (u != v) {
            stack.push_back(prev[u]);
            stack.push_back(u);
            stack.push_back(next[u]);
          }
        }
      }
      spike = true;
    } else if (dot(qp, qp) <= weld * weld) {
      spike = true;
    } else {
      const double t = dot(V - P, Q - P) / dot(qp, qp);
      if (!(0.0 <= t && t <= 1.0))
        spike = std::fabs(cross(V - P, Q - P)) <= eps * std::min(std::min(norm(V - P), norm(Q - V)), norm(P - Q));
    }
    if (spike) {
      stack.push_back(p);
      stack.push_back(q);
      remove(v);
    }
  }
  return live < live0;
}

bool runs_into_ear(const Vec2 (&t)[3], const bool (&on_edge)[3], const Vec2& q, double eps) {
  for (int k = 0; k < 3; ++k) {
    if (!on_edge[k]) continue;
    if (!(signed_distance(q, t[k], t[(k + 1) % 3]) > eps)) return false;
  }
  return true;
}

bool Clipper::blocks(std::size_t i, std::size_t g, std::size_t m, const Box2& box, std::size_t p,
                     bool allow_touching) const {
  if (p == i || p == g || p == m) return false;
  const Vec2 P = points[p];
  if (!in_box(box, P)) return false;
  const Vec2 I = points[i], G = points[g], M = points[m];
  const double w = cross(G - I, M - I);
  if (w == 0.0) return false;
  if (!allow_touching) {
    const double s = w > 0.0 ? 1.0 : -1.0;
    return s * cross(G - I, P - I) >= -eps * norm(G - I) && s * cross(M - G, P - G) >= -eps * norm(M - G) &&
           s * cross(I - M, P - M) >= -eps * norm(I - M);
  }
  const Vec2 T[3] = {I, w > 0.0 ? G : M, w > 0.0 ? M : G};
  bool on_edge[3] = {false, false, false};
  for (int k = 0; k < 3; ++k) {
    const double d = signed_distance(P, T[k], T[(k + 1) % 3]);
    if (d < -eps) return false;
    on_edge[k] = d <= edge_tol;
  }
  if (!on_edge[0] && !on_edge[1] && !on_edge[2]) return true;
  return runs_into_ear(T, on_edge, points[prev[p]], eps) || runs_into_ear(T, on_edge, points[next[p]], eps);
}

bool Clipper::clip_an_ear(bool any_angle, bool allow_touching) {
  if (live < 3) return false;
  std::size_t g = next[head];
  std::size_t examined = 0;
  bool removed = false;
  for (;;) {
    const std::size_t i = prev[g], m = next[g];
    const Vec2 I = points[i], G = points[g], M = points[m];
    bool counted = true;
    const Vec2 im = M - I;
    const double l2 = dot(im, im);
    Vec2 C = I;
    if (l2 > 0.0) {
      double t = dot(G - I, im) / l2;
      t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
      C = I + im * t;
    }
    if (dot(C - G, C - G) <= eps * eps) {
      remove(g);
      if (drop_spikes(i)) return true;
      if (drop_spikes(m)) return true;
      removed = true;
      counted = false;
    } else {
      bool ear = (cross(M - I, G - I) < 1e-20) == ccw;
      if (ear) {
        const Box2 box{{std::min(std::min(I.x, G.x), M.x) - eps, std::min(std::min(I.y, G.y), M.y) - eps},
                       {std::max(std::max(I.x, G.x), M.x) + eps, std::max(std::max(I.y, G.y), M.y) + eps}};
        if (buckets) {
          buckets->near(box, alive, scratch);
          for (std::size_t p : scratch)
            if (blocks(i, g, m, box, p, allow_touching)) {
              ear = false;
              break;
            }
        } else {
          std::size_t p = head;
          for (std::size_t k = 0; k < live; ++k, p = next[p])
            if (blocks(i, g, m, box, p, allow_touching)) {
              ear = false;
              break;
            }
        }
      }
      if (ear && !any_angle) {
        const Vec2 a = G - I, b = M - G;
        const double ab = norm(a) * norm(b);
        if (ab < 0x1p-52) {
          ear = false;
        } else {
          double c = dot(a, b) / ab;
          c = c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c);
          ear = std::acos(c) > 0.1 * 3.141592653589793 / 180.0;
        }
      }
      if (ear) {
        triangles.push_back(i);
        triangles.push_back(g);
        triangles.push_back(m);
        remove(g);
        drop_spikes(i);
        drop_spikes(m);
        return true;
      }
    }
    if (counted) ++examined;
    if (examined >= live || live <= 2) return removed;
    g = m;
  }
}

std::optional<std::vector<std::size_t>> Clipper::run() && {
  const std::size_t n = points.size();
  for (std::size_t i = 0; i < n; ++i) drop_spikes(i);
  while (live >= 3) {
    if (clip_an_ear(false, false)) continue;
    if (clip_an_ear(true, false)) continue;
    if (clip_an_ear(true, true)) continue;
    warn_no_ear(n);
    return std::nullopt;
  }
  return std::move(triangles);
}

std::optional<std::vector<std::size_t>> triangulate_polygon(const std::vector<Vec2>& points) {
  const std::size_t n = points.size();
  if (n < 3) return std::nullopt;
  if (n < 100) return Clipper(points, std::nullopt).run();
  Vec2 lower = points[0], upper = points[0];
  for (const Vec2& p : points) {
    lower = {std::min(lower.x, p.x), std::min(lower.y, p.y)};
    upper = {std::max(upper.x, p.x), std::max(upper.y, p.y)};
  }
  const Vec2 extent = upper - lower;
  if (!(extent.x > 0.0) || !(extent.y > 0.0)) return std::nullopt;
  return Clipper(points, PointBuckets::build(points, lower, extent)).run();
}

namespace {

double loop_area(const std::vector<Vec2>& l) {
  double s = 0.0;
  const std::size_t n = l.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2& prev = l[i == 0 ? n - 1 : i - 1];
    s += prev.x * l[i].y - l[i].x * prev.y;
  }
  return 0.5 * s;
}

bool segments_cross(const Vec2& P, const Vec2& Q, const Vec2& A, const Vec2& B) {
  const Vec2 bl{std::min(P.x, Q.x), std::min(P.y, Q.y)}, bu{std::max(P.x, Q.x), std::max(P.y, Q.y)};
  const Vec2 el{std::min(A.x, B.x), std::min(A.y, B.y)}, eu{std::max(A.x, B.x), std::max(A.y, B.y)};
  if (eu.x < bl.x || eu.y < bl.y || bu.x < el.x || bu.y < el.y) return false;
  const Vec2 d = Q - P, e = B - A;
  const double denom = d.x * e.y - d.y * e.x;
  if (std::fabs(denom) <= 1e-20) return false;
  const double t = (d.x * (P.y - A.y) - d.y * (P.x - A.x)) / denom;
  if (!(0.0 <= t && t <= 1.0)) return false;
  const double s = (e.x * (P.y - A.y) - e.y * (P.x - A.x)) / denom;
  return 0.0 <= s && s <= 1.0;
}

// The edges of one loop laid out for the bridge search: each edge's box as
// the crossing test computes it, and a box around every run of kRun edges, so
// that runs (and whole loops) far from a bridge are passed over. A box is only
// a filter: every edge it does not rule out goes through the crossing test, so
// the answer is that of testing every edge.
class LoopEdges {
 public:
  explicit LoopEdges(const std::vector<Vec2>& loop) { rebuild(loop); }

  void rebuild(const std::vector<Vec2>& loop) {
    pts_ = &loop;
    const std::size_t n = loop.size();
    edges_.resize(n);
    runs_.assign((n + kRun - 1) / kRun, Box::none());
    whole_ = Box::none();
    for (std::size_t k = 0; k < n; ++k) {
      const Vec2 &A = loop[k], &B = loop[(k + 1) % n];
      const Box e{{std::min(A.x, B.x), std::min(A.y, B.y)}, {std::max(A.x, B.x), std::max(A.y, B.y)}};
      edges_[k] = e;
      runs_[k / kRun].grow(e);
    }
    for (const Box& r : runs_) whole_.grow(r);
  }

  struct Box;
  const Box& whole() const { return whole_; }

  // Whether the loop's edges (but the two at index skip, when given) cross P->Q.
  bool blocks(std::optional<std::size_t> skip, const Vec2& P, const Vec2& Q) const {
    const Box bridge{{std::min(P.x, Q.x), std::min(P.y, Q.y)}, {std::max(P.x, Q.x), std::max(P.y, Q.y)}};
    if (whole_.apart_from(bridge)) return false;
    const std::vector<Vec2>& loop = *pts_;
    const std::size_t n = loop.size();
    for (std::size_t r = 0; r < runs_.size(); ++r) {
      if (runs_[r].apart_from(bridge)) continue;
      const std::size_t end = std::min(n, (r + 1) * kRun);
      for (std::size_t k = r * kRun; k < end; ++k) {
        if (edges_[k].apart_from(bridge)) continue;
        const std::size_t k1 = (k + 1) % n;
        if (skip && (k == *skip || k1 == *skip)) continue;
        if (segments_cross(P, Q, loop[k], loop[k1])) return true;
      }
    }
    return false;
  }

 public:
  static constexpr std::size_t kRun = 16;

  struct Box {
    Vec2 lower, upper;
    // Matches the crossing test's own box test; a box with a not-a-number
    // corner is never apart, so its edges always reach the crossing test.
    bool apart_from(const Box& b) const {
      return upper.x < b.lower.x || upper.y < b.lower.y || b.upper.x < lower.x || b.upper.y < lower.y;
    }
    static Box none() {
      const double inf = std::numeric_limits<double>::infinity();
      return {{inf, inf}, {-inf, -inf}};
    }
    // A box around this and e; one that cannot be bounded (a not-a-number
    // corner) makes it the whole plane.
    void grow(const Box& e) {
      if (std::isnan(e.lower.x) || std::isnan(e.lower.y) || std::isnan(e.upper.x) || std::isnan(e.upper.y)) {
        const double inf = std::numeric_limits<double>::infinity();
        lower = {-inf, -inf};
        upper = {inf, inf};
        return;
      }
      lower = {std::min(lower.x, e.lower.x), std::min(lower.y, e.lower.y)};
      upper = {std::max(upper.x, e.upper.x), std::max(upper.y, e.upper.y)};
    }
  };

 private:
  const std::vector<Vec2>* pts_ = nullptr;
  std::vector<Box> edges_;
  std::vector<Box> runs_;
  Box whole_ = Box::none();
};

}  // namespace

std::optional<std::vector<Vec2>> merge_holes(const std::vector<Vec2>& outer, const std::vector<std::vector<Vec2>>& holes) {
  std::vector<Vec2> outline = outer;
  if (outline.size() >= 3 && loop_area(outline) < 0.0) std::reverse(outline.begin(), outline.end());
  std::vector<std::vector<Vec2>> pending = holes;
  for (std::vector<Vec2>& h : pending)
    if (h.size() >= 3 && loop_area(h) > 0.0) std::reverse(h.begin(), h.end());
  // Laid out once per hole; the outline's after every splice. The holes'
  // point lists stay where they are while pending shrinks, as each layout
  // refers to its own.
  std::vector<std::vector<Vec2>> hole_points = std::move(pending);
  std::vector<LoopEdges> pending_edges;
  std::vector<std::size_t> pending_ids;
  pending_edges.reserve(hole_points.size());
  for (std::size_t h = 0; h < hole_points.size(); ++h) {
    pending_edges.emplace_back(hole_points[h]);
    pending_ids.push_back(h);
  }
  LoopEdges outline_edges(outline);
  // A box around every run of pending holes, redone when one leaves.
  std::vector<LoopEdges::Box> hole_runs;
  auto group_holes = [&] {
    hole_runs.assign((pending_edges.size() + LoopEdges::kRun - 1) / LoopEdges::kRun, LoopEdges::Box::none());
    for (std::size_t o = 0; o < pending_edges.size(); ++o) hole_runs[o / LoopEdges::kRun].grow(pending_edges[o].whole());
  };
  group_holes();
  while (!pending_ids.empty()) {
    if (outline.empty()) return std::nullopt;
    bool bridged = false;
    for (std::size_t hi = 0; hi < pending_ids.size() && !bridged; ++hi) {
      const std::vector<Vec2>& h = hole_points[pending_ids[hi]];
      const std::size_t m = h.size(), n = outline.size();
      for (std::size_t i = 0; i < n && !bridged; ++i)
        for (std::size_t j = 0; j < m && !bridged; ++j) {
          const Vec2 P = outline[i], Q = h[j];
          if (outline_edges.blocks(i, P, Q)) continue;
          const LoopEdges::Box bridge{{std::min(P.x, Q.x), std::min(P.y, Q.y)}, {std::max(P.x, Q.x), std::max(P.y, Q.y)}};
          bool blocked = false;
          for (std::size_t r = 0; r < hole_runs.size() && !blocked; ++r) {
            if (hole_runs[r].apart_from(bridge)) continue;
            const std::size_t end = std::min(pending_edges.size(), (r + 1) * LoopEdges::kRun);
            for (std::size_t o = r * LoopEdges::kRun; o < end && !blocked; ++o)
              blocked = pending_edges[o].blocks(o == hi ? std::optional<std::size_t>(j) : std::nullopt, P, Q);
          }
          if (blocked) continue;
          std::vector<Vec2> splice;
          splice.reserve(m + 2);
          for (std::size_t k = 0; k <= m; ++k) splice.push_back(h[(j + k) % m]);
          splice.push_back(P);
          outline.insert(outline.begin() + static_cast<std::ptrdiff_t>(i + 1), splice.begin(), splice.end());
          outline_edges.rebuild(outline);
          pending_ids.erase(pending_ids.begin() + static_cast<std::ptrdiff_t>(hi));
          pending_edges.erase(pending_edges.begin() + static_cast<std::ptrdiff_t>(hi));
          group_holes();
          bridged = true;
        }
    }
    if (!bridged) return std::nullopt;
  }
  return outline;
}

}  // namespace meshops::geom2d
