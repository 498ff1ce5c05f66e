// The analyzer's shared state and the queries that read the edge incidence
// map directly: edge counts, orientation conflicts and components.
#include "meshops/analyzer.h"

#include <algorithm>

namespace meshops {

const OrderedListMap& Analyzer::edge_incidence() const {
  if (!incidence_) incidence_.emplace(s_.edge_incidence());
  return *incidence_;
}

std::size_t Analyzer::boundary_edge_count() const {
  const OrderedListMap& inc = edge_incidence();
  std::size_t n = 0;
  for (std::size_t k = 0; k < inc.size(); ++k)
    if (inc.list(k).size() == 1) ++n;
  return n;
}

std::vector<IndexEdge> Analyzer::non_manifold_edges() const {
  const OrderedListMap& inc = edge_incidence();
  std::vector<IndexEdge> out;
  for (std::size_t k = 0; k < inc.size(); ++k)
    if (inc.list(k).size() > 2) out.push_back({edge_key_lower(inc.keys()[k]), edge_key_upper(inc.keys()[k])});
  return out;
}

// An edge of two triangles that both run it the same way.
std::vector<IndexEdge> Analyzer::disagreeing_edges() const {
  const OrderedListMap& inc = edge_incidence();
  std::vector<IndexEdge> out;
  for (std::size_t k = 0; k < inc.size(); ++k) {
    auto list = inc.list(k);
    if (list.size() != 2) continue;
    std::uint32_t u[3], w[3];
    for (int c = 0; c < 3; ++c) {
      u[c] = s_.corner_position(list[0], c);
      w[c] = s_.corner_position(list[1], c);
    }
    bool same = false;
    for (int i = 0; i < 3 && !same; ++i)
      for (int j = 0; j < 3; ++j)
        if (u[i] == w[j] && u[(i + 1) % 3] == w[(j + 1) % 3]) { same = true; break; }
    if (same) out.push_back({edge_key_lower(inc.keys()[k]), edge_key_upper(inc.keys()[k])});
  }
  return out;
}

// Triangles joined across shared edges, each component in the order of a
// depth-first walk from its first triangle in incidence order; largest first.
std::vector<std::vector<std::uint32_t>> Analyzer::connected_components() const {
  const OrderedListMap& inc = edge_incidence();
  std::vector<std::vector<std::uint32_t>> comps;
  std::vector<bool> visited(s_.triangles.size(), false);
  std::vector<std::uint32_t> stack;
  for (std::size_t k = 0; k < inc.size(); ++k)
    for (std::uint32_t start : inc.list(k)) {
      if (visited[start]) continue;
      std::vector<std::uint32_t> comp;
      visited[start] = true;
      stack.push_back(start);
      while (!stack.empty()) {
        std::uint32_t x = stack.back();
        stack.pop_back();
        comp.push_back(x);
        for (int c = 0; c < 3; ++c) {
          auto nb = inc.get(edge_key(s_.corner_position(x, c), s_.corner_position(x, (c + 1) % 3)));
          if (!nb) continue;
          for (std::uint32_t y : *nb)
            if (!visited[y]) {
              visited[y] = true;
              stack.push_back(y);
            }
        }
      }
      comps.push_back(std::move(comp));
    }
  std::stable_sort(comps.begin(), comps.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return comps;
}

}  // namespace meshops
