// Closed 2D loops cleaned of near-duplicate points, cut at their
// self-crossings, and grouped by containment into outer loops with the
// holes directly inside them.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "meshops/geom2d.h"
#include "meshops/vec2.h"

namespace meshops::polygon_path {

struct Aabb2d {
  Vec2 lower, higher;
  bool is_empty = true;
};

// A closed loop with a grid index of its segments.
class Loop2d {
 public:
  static Loop2d of(std::vector<Vec2> points);
  std::vector<std::size_t> candidate_segments(const Vec2& a, const Vec2& b) const;
  std::optional<std::size_t> intersects_ignore_segment(std::size_t segment, const Vec2& a, const Vec2& b) const;
  std::vector<Loop2d> split_by_self_intersection() &&;

  std::vector<Vec2> points;
  Aabb2d bounds;
  Vec2 size;
  std::size_t cell_count = 1;
  std::vector<geom2d::BitSet> column_sets, row_sets;

 private:
  std::size_t column_of(double x) const;
  std::size_t row_of(double y) const;
  // The crossing of segment h with a->b: its position along a->b.
  std::optional<double> crossing(std::size_t h, const Vec2& a, const Vec2& b) const;
};

struct HolyPoly {
  std::size_t outer = 0;
  std::vector<std::size_t> holes;
};

class PolygonPath {
 public:
  PolygonPath(const std::vector<std::vector<Vec2>>& loops, bool as_given);
  static bool is_contained(const Loop2d& container, const Loop2d& candidate);
  std::vector<HolyPoly> get_holy_polys() const;

  std::vector<Loop2d> loops;
  Aabb2d bounds;
  std::size_t point_count = 0;
  bool as_given = false;
};

// None for fewer than three points.
std::optional<std::vector<Vec2>> remove_duplicates(const std::vector<Vec2>& points);

}  // namespace meshops::polygon_path
