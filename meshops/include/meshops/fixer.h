// Parts of the degenerate-triangle fixer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "meshops/structure.h"

namespace meshops::fixer {

// Repairs the degenerate triangles of a welded mesh once: corners that share
// a position are deleted, edges no longer than the collapse length are
// collapsed (unless that turns a neighbour over), and needles are deleted
// with their neighbours across the long edge split at the apex.
class Fixer {
 public:
  Fixer(MeshStructure& s, double collapse_length) : mesh_structure(s), collapse_length(collapse_length) {}
  // The number of listed triangles deleted, collapsed away or split out.
  std::uint64_t remove_degenerate_triangles();
  // Merges position remove into keep unless a triangle around remove would
  // turn over; whether it did.
  bool collapse_unless_flipped(std::uint32_t keep, std::uint32_t remove);

  MeshStructure& mesh_structure;
  double collapse_length;
};

// Closes T-junctions: every open half-edge (a directed edge used more often
// than its reverse) is split at the ends of the open half-edges that run the
// other way along it within the tolerance, so that a long edge beside a chain
// of short ones becomes the same chain and each directed edge meets one
// reverse edge. Repeated while a round splits anything (the pieces of a split
// may need the other side's ends in turn); the number of edges split.
std::uint64_t split_t_junctions(MeshStructure& s, double tolerance);

// Closes holes bounded by exactly three open half-edges (p -> q, q -> r,
// r -> p) with the triangle that runs them the other way, made of the corners
// of the triangles around it. Such a hole is left where a cut leaves a sliver
// between two corners too far apart to be welded and too far off the edge
// between them to split it. Longer holes are left alone; the number closed.
std::uint64_t close_triangle_holes(MeshStructure& s);

// Sheets (triangles joined across edges of exactly two triangles), largest
// first; sheets of equal size keep the order in which they were found.
inline void order_sheets(std::vector<std::vector<std::uint32_t>>& sheets) {
  std::stable_sort(sheets.begin(), sheets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

}  // namespace meshops::fixer
