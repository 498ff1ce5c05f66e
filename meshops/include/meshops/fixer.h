// Parts of the degenerate-triangle fixer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace meshops::fixer {

// Sheets (triangles joined across edges of exactly two triangles), largest
// first; sheets of equal size keep the order in which they were found.
inline void order_sheets(std::vector<std::vector<std::uint32_t>>& sheets) {
  std::stable_sort(sheets.begin(), sheets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

}  // namespace meshops::fixer
