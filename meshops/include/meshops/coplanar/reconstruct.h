// Re-tiling of a region of a shared plane, given as closed loops in the
// plane's 2D frame: cleaned, grouped into outlines with holes, bridged and
// ear-clipped; a region that fails is cut in two and each half re-tiled.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "meshops/coplanar/polygon_path.h"
#include "meshops/vec2.h"

namespace meshops::coplanar_reconstruct {

using Triangle = std::array<Vec2, 3>;

// Whether a point is inside closed loops, by the even-odd count of the edges
// that a ray from it to the right crosses. The edges are kept by horizontal
// band: an edge the count takes has the point's height between its ends'
// and so lies in the band of that height, and an edge with both ends at one
// height (or one not a number) is never taken, so the count is that over
// all edges.
class CrossingBands {
 public:
  explicit CrossingBands(const std::vector<std::vector<Vec2>>& loops);
  bool inside(const Vec2& p) const;

 private:
  std::size_t band(double y) const;
  std::vector<std::vector<std::pair<Vec2, Vec2>>> edges_;
  std::size_t bands_ = 1;
  double lower_ = 0.0, size_ = 1.0;
};

// None when the region cannot be tiled; depth counts the cuts above this call.
std::optional<std::vector<Triangle>> triangulate_loops(const std::vector<std::vector<Vec2>>& loops, std::size_t depth);
std::optional<std::vector<Triangle>> cut_and_retile(const std::vector<std::vector<Vec2>>& loops,
                                                    const polygon_path::PolygonPath& path,
                                                    const std::vector<polygon_path::HolyPoly>& groups,
                                                    std::size_t depth);

}  // namespace meshops::coplanar_reconstruct
