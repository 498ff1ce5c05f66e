/*
 * Turns closed 2D loops into triangles that cover their even-odd interior. triangulate_loops welds
 * close corners, cuts loops at repeated points, groups them into outlines with holes, joins each
 * hole to its outline and triangulates, then keeps the triangles whose centroid passes the
 * crossing test. If a step fails or too much area goes missing, cut_and_retile divides the region
 * along a horizontal line and feeds both halves back to triangulate_loops one level deeper. The
 * two functions therefore call each other until a tiling succeeds or the depth limit ends in an
 * empty optional, which means failure, while an empty list is a valid result.
 */
#include "meshops/coplanar/reconstruct.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "meshops/coplanar/arrangement.h"
#include "meshops/coplanar/common.h"
#include "meshops/coplanar/portable_math.h"
#include "meshops/geom2d.h"
#include "meshops/vec3.h"

namespace meshops::coplanar_reconstruct {

namespace {

using Loops = std::vector<std::vector<Vec2>>;

// Starts inside out, so the first finite point sets all four bounds. With no points xmin stays
// infinite and usable() is false.
struct Box {
  double xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
  void add(const Vec2& p) {
    xmin = min_num(xmin, p.x);
    xmax = max_num(xmax, p.x);
    ymin = min_num(ymin, p.y);
    ymax = max_num(ymax, p.y);
  }
  bool usable() const { return std::isfinite(xmin); }
  double diagonal() const { return pmath::hypot(xmax - xmin, ymax - ymin); }
};

Box box_of(const Loops& loops) {
  Box b;
  for (const auto& l : loops)
    for (const Vec2& p : l) b.add(p);
  return b;
}

// Shoelace sum, positive for counterclockwise loops; the closing edge is added after the loop. The
// unit square (0,0), (1,0), (1,1), (0,1) sums to 2 and gives 1.
double signed_area(const std::vector<Vec2>& l) {
  const std::size_t n = l.size();
  if (n < 3) return 0.0;
  double s = 0.0;
  for (std::size_t i = 1; i < n; ++i) s += l[i - 1].x * l[i].y - l[i - 1].y * l[i].x;
  s += l[n - 1].x * l[0].y - l[n - 1].y * l[0].x;
  return 0.5 * s;
}

// Twice the signed area of the triangle, so callers halve it before comparing it with an area.
double cross_value(const Triangle& t) {
  const Vec2 u = t[1] - t[0], v = t[2] - t[0];
  return u.x * v.y - u.y * v.x;
}

// Snaps each point to an earlier point within tol, across all loops, so that borders that nearly
// touch share exact coordinates. Loops left with fewer than three points are dropped.
Loops weld_loops(const Loops& loops) {
  const Box b = box_of(loops);
  if (!b.usable()) return loops;
  // Relative to the size of the input: a diagonal of 100 gives a tolerance of 0.0001.
  const double tol = 1e-6 * b.diagonal();
  if (!(tol > 0.0)) return loops;
  std::unordered_map<coplanar::Cell2, std::vector<Vec2>, coplanar::CellHash<2>> grid;
  Loops out;
  for (const auto& l : loops) {
    std::vector<Vec2> rebuilt;
    for (const Vec2& p0 : l) {
      const std::int64_t col = coplanar::floor_cell(p0.x / tol), row = coplanar::floor_cell(p0.y / tol);
      std::optional<Vec2> found;
      // A cell is as wide as the tolerance, so a match can only lie in the point's own cell or one
      // of its eight neighbours. The first match wins, not the nearest.
      for (int dx = -1; dx <= 1 && !found; ++dx)
        for (int dy = -1; dy <= 1 && !found; ++dy) {
          auto it = grid.find({coplanar::add_saturated(col, dx), coplanar::add_saturated(row, dy)});
          if (it == grid.end()) continue;
          for (const Vec2& q : it->second)
            if ((q.x - p0.x) * (q.x - p0.x) + (q.y - p0.y) * (q.y - p0.y) <= tol * tol) {
              found = q;
              break;
            }
        }
      Vec2 p = p0;
      if (found) p = *found;
      else grid[{col, row}].push_back(p0);
      if (rebuilt.empty() || !(rebuilt.back() == p)) rebuilt.push_back(p);
    }
    while (rebuilt.size() >= 2 && rebuilt.front() == rebuilt.back()) rebuilt.pop_back();
    if (rebuilt.size() >= 3) out.push_back(std::move(rebuilt));
  }
  return out;
}

// Bit patterns of the coordinates, for exact matching. Negative zero equals zero but has other
// bits, so both are mapped to the same zero first.
std::pair<std::uint64_t, std::uint64_t> exact_key(const Vec2& p) {
  const double x = p.x == 0.0 ? 0.0 : p.x, y = p.y == 0.0 ? 0.0 : p.y;
  std::uint64_t bx, by;
  std::memcpy(&bx, &x, 8);
  std::memcpy(&by, &y, 8);
  return {bx, by};
}

// Cuts a loop wherever it returns to a point it has already visited, so that no output loop
// touches itself at a corner. For A B C D B E the second B cuts off B C D, and the chain goes on
// as A B E.
Loops split_at_repeats(const Loops& loops) {
  Loops out;
  for (const auto& l : loops) {
    std::vector<Vec2> chain;
    std::unordered_map<coplanar::Cell2, std::size_t, coplanar::CellHash<2>> at;
    for (const Vec2& p : l) {
      const auto k = exact_key(p);
      const coplanar::Cell2 key{static_cast<std::int64_t>(k.first), static_cast<std::int64_t>(k.second)};
      auto it = at.find(key);
      if (it != at.end()) {
        const std::size_t j = it->second;
        std::vector<Vec2> piece(chain.begin() + static_cast<long>(j), chain.end());
        // The removed points, the repeated one included, must leave the index too, or a later
        // visit would refer to a chain slot that is gone. The repeated point is entered again
        // below at its new place.
        for (const Vec2& q : piece) {
          const auto kq = exact_key(q);
          at.erase({static_cast<std::int64_t>(kq.first), static_cast<std::int64_t>(kq.second)});
        }
        chain.resize(j);
        // Two points are a path walked out and back, which encloses no area.
        if (piece.size() >= 3) out.push_back(std::move(piece));
      }
      at[key] = chain.size();
      chain.push_back(p);
    }
    if (chain.size() >= 3) out.push_back(std::move(chain));
  }
  return out;
}

// Accepts a triangulation only if it fits the outline: no triangle may wind against it by more
// than 0.1% of its area, and the signed areas must add up to it within the same margin. An outline
// of area 10 allows 0.01.
std::optional<std::vector<Triangle>> triangulate_outline(const std::vector<Vec2>& outline) {
  const std::optional<std::vector<std::size_t>> idx = geom2d::triangulate_polygon(outline);
  if (!idx) return std::nullopt;
  std::vector<Triangle> tris;
  for (std::size_t k = 0; k + 2 < idx->size(); k += 3)
    tris.push_back({outline[(*idx)[k]], outline[(*idx)[k + 1]], outline[(*idx)[k + 2]]});
  const double A = signed_area(outline);
  const double tol = 0.001 * std::fabs(A);
  double sum = 0.0;
  for (const Triangle& t : tris) {
    const double c = cross_value(t);
    if (A * c < 0.0 && std::fabs(c) * 0.5 > tol) return std::nullopt;
    sum += c * 0.5;
  }
  // Written as a negated comparison so that a NaN sum is rejected as well.
  if (!(std::fabs(sum - A) <= tol)) return std::nullopt;
  return tris;
}

}  // namespace

// Sorts the edges into horizontal bands of equal height, so that inside() tests just the edges of
// one band. 100 points give 2 * 10 + 1 = 21 bands, and 4096 is the ceiling.
CrossingBands::CrossingBands(const std::vector<std::vector<Vec2>>& loops) {
  double lo = INFINITY, hi = -INFINITY;
  std::size_t count = 0;
  for (const auto& l : loops)
    for (const Vec2& p : l) {
      ++count;
      if (!std::isfinite(p.y)) continue;
      lo = min_num(lo, p.y);
      hi = max_num(hi, p.y);
    }
  bands_ = static_cast<std::size_t>(std::min(2.0 * std::floor(std::sqrt(static_cast<double>(count))) + 1.0, 4096.0));
  lower_ = lo;
  size_ = (hi - lo) / static_cast<double>(bands_);
  // Without a finite, positive height there is nothing to divide, so one band takes all the edges.
  if (!(std::isfinite(size_) && size_ > 0.0)) {
    bands_ = 1;
    lower_ = 0.0;
    size_ = 1.0;
  }
  edges_.resize(bands_);
  for (const auto& l : loops) {
    const std::size_t n = l.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Vec2 a = i == 0 ? l[n - 1] : l[i - 1];
      const Vec2 b = i == 0 ? l[0] : l[i];
      // Never counted: level, or an end whose height is not a number.
      if (std::isnan(a.y) || std::isnan(b.y) || a.y == b.y) continue;
      // Both ends go through the same band() as a query does, so an edge is listed in the band of
      // any height it spans.
      for (std::size_t r = band(std::min(a.y, b.y)), e = band(std::max(a.y, b.y)); r <= e; ++r) edges_[r].push_back({a, b});
    }
  }
}

// Even-odd test that counts the edges crossed to the right of p. The height range is half open: at
// y = 1, an edge from 0 to 1 does not count and one from 1 to 2 does, so a corner passed on the
// way up counts once.
bool CrossingBands::inside(const Vec2& p) const {
  if (std::isnan(p.y)) return false;
  std::size_t count = 0;
  for (const auto& [a, b] : edges_[band(p.y)])
    if (((a.y <= p.y && p.y < b.y) || (b.y <= p.y && p.y < a.y)) && p.x < a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x))
      ++count;
  return count % 2 == 1;
}

std::size_t CrossingBands::band(double y) const {
  const double k = std::floor((y - lower_) / size_);
  // Heights below the range and NaN go to the first band, and the next line holds the top edge in
  // the last one. Both tests come before the cast, which is undefined for values out of range.
  if (!(k >= 0.0)) return 0;
  return k >= static_cast<double>(bands_ - 1) ? bands_ - 1 : static_cast<std::size_t>(k);
}

std::optional<std::vector<Triangle>> triangulate_loops(const Loops& loops, std::size_t depth) {
  const Loops welded = weld_loops(loops);
  const Loops pieces = split_at_repeats(welded);
  const polygon_path::PolygonPath path(pieces, false);
  const std::vector<polygon_path::HolyPoly> groups = path.get_holy_polys();
  const Box wb = box_of(welded);
  const double extent = wb.usable() ? wb.diagonal() : 0.0;
  std::vector<Triangle> answer;
  double kept = 0.0, target = 0.0;
  const CrossingBands crossing(welded);
  for (const polygon_path::HolyPoly& g : groups) {
    const std::vector<Vec2>& outer = path.loops[g.outer].points;
    if (outer.size() < 3) continue;
    std::vector<std::vector<Vec2>> holes;
    for (std::size_t h : g.holes)
      if (path.loops[h].points.size() >= 3) holes.push_back(path.loops[h].points);
    const std::optional<std::vector<Vec2>> outline = geom2d::merge_holes(outer, holes);
    // One failing group discards the whole answer, because the cut works on all welded loops
    // together.
    if (!outline) return cut_and_retile(welded, path, groups, depth);
    if (outline->size() < 3) continue;
    std::vector<Triangle> tris;
    if (outline->size() == 3) {
      tris.push_back({(*outline)[0], (*outline)[1], (*outline)[2]});
    } else {
      std::optional<std::vector<Triangle>> t = triangulate_outline(*outline);
      if (!t) return cut_and_retile(welded, path, groups, depth);
      tris = std::move(*t);
    }
    std::vector<Triangle> surviving;
    for (const Triangle& t : tris) {
      // The outline knows only its own holes, whereas the crossing test sees every welded loop. A
      // triangle whose centroid lies under an even number of overlapping loops is therefore
      // dropped here.
      const Vec2 c{((t[0].x + t[1].x) + t[2].x) / 3.0, ((t[0].y + t[1].y) + t[2].y) / 3.0};
      if (crossing.inside(c)) surviving.push_back(t);
    }
    // A group that is dropped entirely adds nothing to the target, so it does not count as lost
    // area below.
    if (surviving.empty()) continue;
    target += std::fabs(signed_area(*outline));
    for (const Triangle& t : surviving) {
      kept += std::fabs(cross_value(t)) * 0.5;
      answer.push_back(t);
    }
  }
  double perimeter = 0.0;
  for (const auto& l : welded)
    for (std::size_t i = 0; i < l.size(); ++i) {
      const Vec2 a = l[i], b = l[(i + 1) % l.size()];
      perimeter += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
    }
  // Allows an error of about four weld tolerances along the whole boundary. For a unit square this
  // is 1.414 * 16 * 1e-6, roughly 0.000023.
  const double budget = (extent * (4.0 * perimeter)) * 1e-6;
  if (std::fabs(kept - target) > budget) return cut_and_retile(welded, path, groups, depth);
  return answer;
}

// Fallback for regions that resist triangulation: cuts them in two and tiles each half. Calls at
// depth 0 to 5 may cut; beyond that, or for loops without height, it fails, which bounds the
// recursion.
std::optional<std::vector<Triangle>> cut_and_retile(const Loops& loops, const polygon_path::PolygonPath& path,
                                                    const std::vector<polygon_path::HolyPoly>& groups,
                                                    std::size_t depth) {
  if (depth > 5 || loops.empty()) return std::nullopt;
  const Box b = box_of(loops);
  if (!(b.ymax > b.ymin)) return std::nullopt;
  const double H = b.ymax - b.ymin, W = b.xmax - b.xmin;
  // The cut runs at the mean corner height of the largest hole, so that it opens this hole to the
  // outside. With no hole of positive area it stays at mid height.
  double h = (b.ymax + b.ymin) * 0.5;
  double best = 0.0;
  for (const polygon_path::HolyPoly& g : groups)
    for (std::size_t hi : g.holes) {
      const std::vector<Vec2>& hole = path.loops[hi].points;
      const double a = std::fabs(signed_area(hole));
      if (a > best) {
        best = a;
        double sum = 0.0;
        for (const Vec2& p : hole) sum += p.y;
        h = sum / static_cast<double>(hole.size());
      }
    }
  // Stays 0.1% of the height away from both ends, so that the line really divides the box.
  h = min_num(b.ymax - 0.001 * H, max_num(b.ymin + 0.001 * H, h));
  const double m = max_num(W, H);
  // Reaches beyond the box on the left, right and bottom, so only its top edge at h cuts the
  // region.
  const std::vector<Vec2> rect{{b.xmin - m, b.ymin - m}, {b.xmax + m, b.ymin - m}, {b.xmax + m, h}, {b.xmin - m, h}};
  using polygon_arrangement::PolygonOp;
  const auto pieces = polygon_arrangement::arrangement_boolean_multi(
      loops, {rect}, {PolygonOp::Intersection, PolygonOp::Difference}, std::nullopt);
  if (!pieces) return std::nullopt;
  // The results follow the order of the operations: the intersection is the part below the line,
  // the difference the part above.
  std::optional<std::vector<Triangle>> lower = triangulate_loops((*pieces)[0], depth + 1);
  if (!lower) return std::nullopt;
  std::optional<std::vector<Triangle>> upper = triangulate_loops((*pieces)[1], depth + 1);
  if (!upper) return std::nullopt;
  lower->insert(lower->end(), upper->begin(), upper->end());
  return lower;
}

}  // namespace meshops::coplanar_reconstruct
