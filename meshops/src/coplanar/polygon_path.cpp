/*
 * Turns lists of 2D points into closed loops and sorts the loops into outer outlines with holes.
 * Unless told to keep the input as given, the constructor drops near-equal points and splits loops
 * at self-crossings. Loop2d files its segments by the columns and rows of its box, so a crossing
 * search starts from nearby candidates. get_holy_polys then works on the stored loops, with
 * is_contained deciding which loop lies in which.
 */
#include "meshops/coplanar/polygon_path.h"

#include <algorithm>
#include <cmath>

#include "meshops/coplanar/portable_math.h"
#include "meshops/vec3.h"

namespace meshops::polygon_path {

namespace {

Aabb2d box_of(const std::vector<Vec2>& points) {
  Aabb2d b;
  for (const Vec2& p : points) {
    if (b.is_empty) {
      b.lower = b.higher = p;
      b.is_empty = false;
    } else {
      b.lower = {min_num(b.lower.x, p.x), min_num(b.lower.y, p.y)};
      b.higher = {max_num(b.higher.x, p.x), max_num(b.higher.y, p.y)};
    }
  }
  return b;
}

double dist2(const Vec2& a, const Vec2& b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }

}  // namespace

// Fewer than three input points give nullopt, but a returned list may itself be shorter than three
// once close points are dropped.
std::optional<std::vector<Vec2>> remove_duplicates(const std::vector<Vec2>& points) {
  const std::size_t n = points.size();
  if (n < 3) return std::nullopt;
  const Aabb2d b = box_of(points);
  const double d = pmath::hypot(b.higher.x - b.lower.x, b.higher.y - b.lower.y);
  const double tol = max_num(1e-6 * d, 1e-9);
  const double tol2 = tol * tol;
  std::vector<Vec2> out{points[0]};
  // Comparing with the last kept point, not the previous input point, keeps a run of tiny steps
  // from vanishing entirely.
  for (std::size_t i = 1; i + 1 < n; ++i)
    if (!(dist2(points[i], out.back()) <= tol2)) out.push_back(points[i]);
  const Vec2 last = points[n - 1];
  // The loop closes implicitly, so an input that repeats its first point at the end loses that
  // repeat here.
  if (!(dist2(last, points[n - 2]) <= tol2) && !(dist2(last, points[0]) <= tol2)) out.push_back(last);
  return out;
}

// Segment i runs from point i to the next, the last one wrapping to point 0. Changing points
// afterwards would leave the bounds and bit sets stale.
Loop2d Loop2d::of(std::vector<Vec2> pts) {
  Loop2d l;
  l.points = std::move(pts);
  const std::size_t n = l.points.size();
  l.bounds = box_of(l.points);
  l.size = l.bounds.is_empty ? Vec2{0, 0} : l.bounds.higher - l.bounds.lower;
  l.cell_count = static_cast<std::size_t>(std::floor(std::sqrt(static_cast<double>(n)))) + 1;
  l.column_sets.assign(l.cell_count, geom2d::BitSet(n));
  l.row_sets.assign(l.cell_count, geom2d::BitSet(n));
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 p = l.points[i], q = l.points[(i + 1) % n];
    const std::size_t c0 = std::min(l.column_of(p.x), l.column_of(q.x)), c1 = std::max(l.column_of(p.x), l.column_of(q.x));
    const std::size_t r0 = std::min(l.row_of(p.y), l.row_of(q.y)), r1 = std::max(l.row_of(p.y), l.row_of(q.y));
    for (std::size_t c = c0; c <= c1; ++c) l.column_sets[c].set(i);
    for (std::size_t r = r0; r <= r1; ++r) l.row_sets[r].set(i);
  }
  return l;
}

std::size_t Loop2d::column_of(double x) const {
  if (!(size.x > 0.0)) return 0;
  // With lower 0, width 8 and 4 cells, x = 5 lands in floor(2.5) = 2, while x = 8 gives 4 and is
  // clamped to 3. NaN and values left of the box go to 0.
  const double k = std::floor((x - bounds.lower.x) * static_cast<double>(cell_count) / size.x);
  if (!(k >= 0.0)) return 0;
  return k > static_cast<double>(cell_count - 1) ? cell_count - 1 : static_cast<std::size_t>(k);
}

std::size_t Loop2d::row_of(double y) const {
  if (!(size.y > 0.0)) return 0;
  const double k = std::floor((y - bounds.lower.y) * static_cast<double>(cell_count) / size.y);
  if (!(k >= 0.0)) return 0;
  return k > static_cast<double>(cell_count - 1) ? cell_count - 1 : static_cast<std::size_t>(k);
}

// A segment that crosses a-b shares a column and a row with it, hence the intersection of both
// unions. Segments that miss a-b may still be listed; crossing decides.
std::vector<std::size_t> Loop2d::candidate_segments(const Vec2& a, const Vec2& b) const {
  const std::size_t n = points.size();
  geom2d::BitSet cols(n), rows(n);
  const std::size_t c0 = std::min(column_of(a.x), column_of(b.x)), c1 = std::max(column_of(a.x), column_of(b.x));
  const std::size_t r0 = std::min(row_of(a.y), row_of(b.y)), r1 = std::max(row_of(a.y), row_of(b.y));
  for (std::size_t c = c0; c <= c1; ++c) cols.or_with(column_sets[c]);
  for (std::size_t r = r0; r <= r1; ++r) rows.or_with(row_sets[r]);
  rows.and_with(cols);
  std::vector<std::size_t> out;
  rows.append_members(out);
  return out;
}

// Solves a + s (b - a) = p + t e and returns s, the fraction along a-b, not along segment h. For a
// = (0,0), b = (4,0) and a segment from (1,-1) to (1,1), D is -8, s is 0.25 and t is 0.5.
std::optional<double> Loop2d::crossing(std::size_t h, const Vec2& a, const Vec2& b) const {
  const std::size_t n = points.size();
  const Vec2 p = points[h];
  const Vec2 e = points[(h + 1) % n] - p;
  const Vec2 d = b - a;
  const Vec2 w = p - a;
  const double D = d.y * e.x - d.x * e.y;
  // Parallel segments count as not crossing, even when they overlap on one line.
  if (std::fabs(D) <= 1e-20) return std::nullopt;
  const double s = (e.x * w.y - e.y * w.x) / D;
  const double t = (d.x * w.y - d.y * w.x) / D;
  if (0.0 <= s && s <= 1.0 && 0.0 <= t && t <= 1.0) return s;
  return std::nullopt;
}

std::optional<std::size_t> Loop2d::intersects_ignore_segment(std::size_t segment, const Vec2& a, const Vec2& b) const {
  const std::size_t n = points.size();
  for (std::size_t h : candidate_segments(a, b)) {
    // The two neighbours share an end point with the segment, and crossing accepts end points, so
    // without this skip they would be reported as hits.
    if (h == segment || h == (segment + 1) % n || (h + 1) % n == segment) continue;
    if (crossing(h, a, b)) return h;
  }
  return std::nullopt;
}

// Cuts at one crossing and consumes the loop. The constructor tells a split from an unsplit loop
// by the two or one loops returned.
std::vector<Loop2d> Loop2d::split_by_self_intersection() && {
  const std::size_t n = points.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 a = points[i], b = points[(i + 1) % n];
    const std::optional<std::size_t> k = intersects_ignore_segment(i, a, b);
    if (!k) continue;
    // Segment k was visited before i and reported no hit then, so the loop is left whole rather
    // than cut with reversed index ranges.
    if (*k < i) break;
    const double s = *crossing(*k, a, b);
    const Vec2 x = a + (b - a) * s;
    // Both parts receive the crossing point. For (0,0), (2,2), (2,0), (0,2), segments 0 and 2 meet
    // at (1,1): piece becomes (2,2), (2,0), (1,1) and rest becomes (0,0), (1,1), (0,2).
    std::vector<Vec2> piece(points.begin() + static_cast<long>(i) + 1, points.begin() + static_cast<long>(*k) + 1);
    piece.push_back(x);
    std::vector<Vec2> rest(points.begin(), points.begin() + static_cast<long>(i) + 1);
    rest.push_back(x);
    rest.insert(rest.end(), points.begin() + static_cast<long>(*k) + 1, points.end());
    auto clean = [](std::vector<Vec2> v) {
      std::optional<std::vector<Vec2>> c = remove_duplicates(v);
      return Loop2d::of(c ? std::move(*c) : std::move(v));
    };
    std::vector<Loop2d> out;
    out.push_back(clean(std::move(piece)));
    out.push_back(clean(std::move(rest)));
    return out;
  }
  std::vector<Loop2d> out;
  out.push_back(std::move(*this));
  return out;
}

PolygonPath::PolygonPath(const std::vector<std::vector<Vec2>>& input, bool given) : as_given(given) {
  for (const std::vector<Vec2>& l : input) {
    std::vector<Vec2> pts;
    if (as_given) {
      pts = l;
    } else {
      std::optional<std::vector<Vec2>> c = remove_duplicates(l);
      if (!c) continue;
      pts = std::move(*c);
    }
    // Counted before splitting, so crossing points added by a split are not included.
    point_count += pts.size();
    std::vector<Loop2d> stack;
    stack.push_back(Loop2d::of(std::move(pts)));
    while (!stack.empty()) {
      Loop2d top = std::move(stack.back());
      stack.pop_back();
      bool crossed = false;
      if (!as_given) {
        const std::size_t n = top.points.size();
        for (std::size_t i = 0; i < n && !crossed; ++i)
          crossed = top.intersects_ignore_segment(i, top.points[i], top.points[(i + 1) % n]).has_value();
      }
      if (crossed) {
        std::vector<Loop2d> parts = std::move(top).split_by_self_intersection();
        if (parts.size() == 2) {
          // Each part may hold further crossings and is checked again. rest ends up on top and is
          // handled first, which affects the order of loops.
          for (Loop2d& p : parts) stack.push_back(std::move(p));
          continue;
        }
        // The split call moved top's contents into the returned vector, so they must come back
        // before the bounds below are read.
        top = std::move(parts[0]);
      }
      if (!top.bounds.is_empty) {
        if (bounds.is_empty) {
          bounds = top.bounds;
        } else {
          bounds.lower = {min_num(bounds.lower.x, top.bounds.lower.x), min_num(bounds.lower.y, top.bounds.lower.y)};
          bounds.higher = {max_num(bounds.higher.x, top.bounds.higher.x), max_num(bounds.higher.y, top.bounds.higher.y)};
        }
      }
      loops.push_back(std::move(top));
    }
  }
}

// Tests the midpoint of each candidate edge. Midpoints on the container's outline are skipped, one
// outside rejects, and at least one strictly inside is required, so a loop is not contained in an
// identical copy of itself.
bool PolygonPath::is_contained(const Loop2d& container, const Loop2d& candidate) {
  const Aabb2d& cb = container.bounds;
  const Aabb2d& kb = candidate.bounds;
  if (!(kb.higher.x >= cb.lower.x && cb.higher.x >= kb.lower.x && kb.higher.y >= cb.lower.y &&
        cb.higher.y >= kb.lower.y))
    return false;
  const double tol = 1e-9 * pmath::hypot(container.size.x, container.size.y);
  const double tol2 = tol * tol;
  const auto& cp = container.points;
  const std::size_t cn = cp.size();
  const auto& kp = candidate.points;
  const std::size_t kn = kp.size();
  std::size_t count = 0;
  for (std::size_t i = 0; i < kn; ++i) {
    const Vec2 start = kp[i], end = kp[(i + 1) % kn];
    const Vec2 m = (start + end) * 0.5;
    bool on_outline = false;
    for (std::size_t j = 0; j < cn && !on_outline; ++j) {
      const Vec2 p = cp[j], r = cp[(j + 1) % cn];
      const double l = (r - p).dot(r - p);
      if (l == 0.0) continue;
      double c = (m - p).dot(r - p) / l;
      c = std::min(std::max(c, 0.0), 1.0);
      const Vec2 f = p + (r - p) * c;
      if (dist2(f, m) <= tol2) on_outline = true;
    }
    if (on_outline) continue;
    if (m.x < cb.lower.x || m.y < cb.lower.y || m.x > cb.higher.x || m.y > cb.higher.y) return false;
    std::size_t crossings = 0;
    for (std::size_t j = 0; j < cn; ++j) {
      const Vec2 p = cp[j], r = cp[(j + 1) % cn];
      // Casts a ray towards +x. The half-open comparison on y counts a vertex shared by two rising
      // edges once and rules out r.y == p.y before the division. In a square from (0,0) to (4,4),
      // the point (1,2) meets just the edge at x = 4: one crossing, so inside.
      if (((p.y <= m.y && r.y > m.y) || (p.y > m.y && r.y <= m.y)) &&
          m.x < (m.y - p.y) / (r.y - p.y) * (r.x - p.x) + p.x)
        ++crossings;
    }
    if (crossings % 2 == 0) return false;
    ++count;
  }
  return count > 0;
}

namespace {

// For every loop, the loops that contain it, ascending. A loop can only be
// contained by one whose box meets its own (the containment test's first
// check), so each loop is tested only against the loops recorded in the
// cells of a grid that its box covers; loops whose box cannot be placed in
// the grid are tested against every loop.
std::vector<std::vector<std::size_t>> containers_of(const std::vector<Loop2d>& loops) {
  const std::size_t n = loops.size();
  auto placeable = [](const Aabb2d& b) {
    return !b.is_empty && std::isfinite(b.lower.x) && std::isfinite(b.lower.y) && std::isfinite(b.higher.x) &&
           std::isfinite(b.higher.y);
  };
  double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
  for (const Loop2d& l : loops)
    if (placeable(l.bounds)) {
      lx = std::min(lx, l.bounds.lower.x);
      ly = std::min(ly, l.bounds.lower.y);
      hx = std::max(hx, l.bounds.higher.x);
      hy = std::max(hy, l.bounds.higher.y);
    }
  const auto cells = static_cast<std::size_t>(std::min(std::floor(std::sqrt(static_cast<double>(n))) + 1.0, 512.0));
  const double sx = (hx - lx) / static_cast<double>(cells), sy = (hy - ly) / static_cast<double>(cells);
  auto cell = [cells](double v, double lower, double size) -> std::size_t {
    if (!(size > 0.0)) return 0;
    const double k = std::floor((v - lower) / size);
    if (!(k >= 0.0)) return 0;
    return k >= static_cast<double>(cells - 1) ? cells - 1 : static_cast<std::size_t>(k);
  };
  std::vector<std::vector<std::size_t>> slots(cells * cells);
  std::vector<std::size_t> always;
  for (std::size_t i = 0; i < n; ++i) {
    const Aabb2d& b = loops[i].bounds;
    if (!placeable(b)) {
      always.push_back(i);
      continue;
    }
    for (std::size_t c = cell(b.lower.x, lx, sx), ce = cell(b.higher.x, lx, sx); c <= ce; ++c)
      for (std::size_t r = cell(b.lower.y, ly, sy), re = cell(b.higher.y, ly, sy); r <= re; ++r)
        slots[c * cells + r].push_back(i);
  }
  std::vector<std::vector<std::size_t>> out(n);
  // seen holds the last j that took a loop, so a loop filed in several cells is tested once per j
  // without clearing the array.
  std::vector<std::size_t> seen(n, static_cast<std::size_t>(-1)), near;
  for (std::size_t j = 0; j < n; ++j) {
    near.clear();
    auto take = [&](std::size_t i) {
      if (i == j || seen[i] == j) return;
      seen[i] = j;
      near.push_back(i);
    };
    const Aabb2d& b = loops[j].bounds;
    if (!placeable(b)) {
      for (std::size_t i = 0; i < n; ++i) take(i);
    } else {
      for (std::size_t c = cell(b.lower.x, lx, sx), ce = cell(b.higher.x, lx, sx); c <= ce; ++c)
        for (std::size_t r = cell(b.lower.y, ly, sy), re = cell(b.higher.y, ly, sy); r <= re; ++r)
          for (std::size_t i : slots[c * cells + r]) take(i);
      for (std::size_t i : always) take(i);
    }
    std::sort(near.begin(), near.end());
    for (std::size_t i : near)
      if (PolygonPath::is_contained(loops[i], loops[j])) out[j].push_back(i);
  }
  return out;
}

}  // namespace

// Rounds over the loops not yet placed: each loop that no other such loop
// contains is an outer loop, with the loops that it alone contains as its
// holes.
std::vector<HolyPoly> PolygonPath::get_holy_polys() const {
  std::vector<HolyPoly> out;
  const std::size_t n = loops.size();
  const std::vector<std::vector<std::size_t>> inside_of = containers_of(loops);
  std::vector<std::vector<std::size_t>> holds(n);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i : inside_of[j]) holds[i].push_back(j);
  for (auto& h : holds) std::sort(h.begin(), h.end());
  std::vector<bool> placed(n, false);
  std::vector<std::size_t> remaining(n);
  for (std::size_t i = 0; i < n; ++i) remaining[i] = i;
  // How many loops not yet placed contain a loop, but the one asked about.
  auto containers_left = [&](std::size_t l, std::size_t except, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t k : inside_of[l])
      if (!placed[k] && k != except && ++count >= limit) break;
    return count;
  };
  while (!remaining.empty()) {
    std::vector<std::size_t> taken;
    // For nested squares A, B, C from outside in, the first round takes A with hole B, because C
    // still has B around it; the second round takes C as a new outer loop.
    for (std::size_t g : remaining) {
      if (containers_left(g, static_cast<std::size_t>(-1), 1) != 0) continue;
      taken.push_back(g);
      HolyPoly hp;
      hp.outer = g;
      for (std::size_t l : holds[g]) {
        if (placed[l] || l == g) continue;
        if (containers_left(l, g, 1) != 0) continue;
        taken.push_back(l);
        hp.holes.push_back(l);
      }
      out.push_back(std::move(hp));
    }
    // If the remaining loops all had containers among themselves, the rounds would never end; such
    // loops stay out of the result.
    if (taken.empty()) break;
    // Marking waits for the end of the round: with A and B marked at once, C would look
    // uncontained and become an outer loop a round early.
    for (std::size_t t : taken) placed[t] = true;
    std::vector<std::size_t> next;
    for (std::size_t i : remaining)
      if (!placed[i]) next.push_back(i);
    remaining.swap(next);
  }
  return out;
}

}  // namespace meshops::polygon_path
