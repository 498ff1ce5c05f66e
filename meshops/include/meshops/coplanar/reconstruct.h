// Re-tiling of a region of a shared plane, given as closed loops in the
// plane's 2D frame: cleaned, grouped into outlines with holes, bridged and
// ear-clipped; a region that fails is cut in two and each half re-tiled.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "meshops/coplanar/polygon_path.h"
#include "meshops/vec2.h"

namespace meshops::coplanar_reconstruct {

using Triangle = std::array<Vec2, 3>;

// None when the region cannot be tiled; depth counts the cuts above this call.
std::optional<std::vector<Triangle>> triangulate_loops(const std::vector<std::vector<Vec2>>& loops, std::size_t depth);
std::optional<std::vector<Triangle>> cut_and_retile(const std::vector<std::vector<Vec2>>& loops,
                                                    const polygon_path::PolygonPath& path,
                                                    const std::vector<polygon_path::HolyPoly>& groups,
                                                    std::size_t depth);

}  // namespace meshops::coplanar_reconstruct
