// Boundary loops: the rim edges (edges of a single triangle) walked from one
// to the next around their shared positions, each closed walk cut into
// simple loops.
#include <optional>

#include "meshops/analyzer.h"

namespace meshops {

namespace {

using Loops = std::vector<std::vector<std::uint32_t>>;

// The position that follows the rim edge prev -> pivot of triangle t: turn
// around pivot through the triangles sharing an edge with it until one has
// no further neighbour on that edge; none when the fan cannot be turned.
std::optional<std::uint32_t> next_rim_position(const MeshStructure& s, std::uint32_t pivot, std::uint32_t prev,
                                               std::uint32_t t, std::vector<std::uint32_t>& adjacent) {
  std::size_t turns = s.positions[pivot].triangles.size() + 1;
  for (std::size_t i = 0; i < turns; ++i) {
    std::optional<std::uint32_t> f;
    for (int c = 0; c < 3; ++c) {
      std::uint32_t q = s.corner_position(t, c);
      if (q != pivot && q != prev) { f = q; break; }
    }
    if (!f) return std::nullopt;
    s.adjacent_triangles_into(pivot, *f, adjacent);
    std::optional<std::uint32_t> next;
    for (std::uint32_t x : adjacent)
      if (x != t) { next = x; break; }
    if (!next) return f;
    t = *next;
    prev = *f;
  }
  return std::nullopt;
}

// Cuts a closed walk into simple loops at repeated positions; pieces of
// fewer than three positions are dropped.
void cut_into_simple_loops(const std::vector<std::uint32_t>& walk, Loops& loops) {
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

}  // namespace

Loops Analyzer::boundary_loops() const {
  const OrderedListMap& inc = edge_incidence();
  std::vector<RimEdge> rims;
  for (std::size_t k = 0; k < inc.size(); ++k) {
    if (inc.list(k).size() != 1) continue;
    std::uint64_t key = inc.keys()[k];
    rims.push_back({edge_key_lower(key), edge_key_upper(key), inc.list(k)[0]});
  }
  return walk_rims(rims);
}

// Walks start at the first unvisited edge, in list order; a walk that does
// not return to its start yields no loop.
Loops Analyzer::walk_rims(const std::vector<RimEdge>& edges) const {
  Loops loops;
  IntMap<std::uint64_t, std::vector<std::uint32_t>> by_key;
  for (std::uint32_t i = 0; i < edges.size(); ++i) by_key[edge_key(edges[i].a, edges[i].b)].push_back(i);
  std::vector<bool> visited(edges.size(), false);
  std::vector<std::uint32_t> adjacent;
  std::vector<std::uint32_t> walk;
  for (std::uint32_t e0 = 0; e0 < edges.size(); ++e0) {
    if (visited[e0]) continue;
    std::uint32_t cur = e0, a = edges[e0].a, b = edges[e0].b;
    walk.clear();
    bool closed = false;
    for (;;) {
      visited[cur] = true;
      walk.push_back(a);
      if (b == walk.front()) { closed = true; break; }
      std::optional<std::uint32_t> f = next_rim_position(s_, b, a, edges[cur].triangle, adjacent);
      if (!f) break;
      const std::vector<std::uint32_t>* listed = by_key.find(edge_key(b, *f));
      std::optional<std::uint32_t> next_edge;
      if (listed)
        for (std::uint32_t idx : *listed)
          if (!visited[idx]) { next_edge = idx; break; }
      if (!next_edge) break;
      cur = *next_edge;
      a = b;
      b = *f;
    }
    if (closed) cut_into_simple_loops(walk, loops);
  }
  return loops;
}

}  // namespace meshops
