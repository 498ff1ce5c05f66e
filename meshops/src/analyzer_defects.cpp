// Defects of single triangles and positions: degenerate triangles, repeated
// triangles and positions whose surrounding triangles do not form one fan.
#include <algorithm>
#include <cmath>

#include "meshops/analyzer.h"

namespace meshops {

std::vector<std::uint32_t> Analyzer::degenerate_triangles() const {
  std::vector<std::uint32_t> out;
  for (std::uint32_t t = 0; t < s_.triangles.size(); ++t) {
    if (s_.is_deleted(t)) continue;
    if (is_collapsed_triangle(t)) { out.push_back(t); continue; }
    const Vec3& a = s_.vertex_points[s_.triangles[t][0]];
    const Vec3& b = s_.vertex_points[s_.triangles[t][1]];
    const Vec3& c = s_.vertex_points[s_.triangles[t][2]];
    double ab = (a - b).length_sq(), bc = (b - c).length_sq(), ca = (c - a).length_sq();
    double L = max_num(max_num(std::sqrt(ab), std::sqrt(bc)), std::sqrt(ca));
    double tol = std::max(1e-7 * L, 1e-15);
    double tol2 = tol * tol;
    if (ab < tol2 || ca < tol2 || bc < tol2 || (b - a).cross(c - a).length() <= tol2) out.push_back(t);
  }
  return out;
}

namespace {

// A triangle's positions rotated so that the smallest comes first.
Triple rotated_key(const MeshStructure& s, std::uint32_t t) {
  std::uint32_t p[3] = {s.corner_position(t, 0), s.corner_position(t, 1), s.corner_position(t, 2)};
  int start = (p[2] < p[0] && p[2] < p[1]) ? 2 : (p[1] < p[0] ? 1 : 0);
  return Triple{p[start], p[(start + 1) % 3], p[(start + 2) % 3]};
}

// The triangles grouped by their smallest position, each group in ascending
// triangle order: group p is list[begin[p] .. begin[p + 1]).
struct Groups {
  std::vector<std::uint32_t> begin;
  std::vector<std::uint32_t> list;
};

template <class Counted>
Groups group_by_smallest_position(const MeshStructure& s, Counted counted) {
  Groups g;
  g.begin.assign(s.positions.size() + 1, 0);
  for (std::uint32_t t = 0; t < s.triangles.size(); ++t)
    if (counted(t)) ++g.begin[rotated_key(s, t)[0] + 1];
  for (std::size_t p = 0; p < s.positions.size(); ++p) g.begin[p + 1] += g.begin[p];
  g.list.resize(g.begin.back());
  std::vector<std::uint32_t> cursor(g.begin.begin(), g.begin.end() - 1);
  for (std::uint32_t t = 0; t < s.triangles.size(); ++t)
    if (counted(t)) g.list[cursor[rotated_key(s, t)[0]]++] = t;
  return g;
}

}  // namespace

// A triangle repeats an earlier one when both have the same positions in the
// same cyclic order. Such triangles share their smallest position, so they
// are compared only within the group of that position: small groups pair by
// pair, large ones by sorting.
std::vector<std::uint32_t> Analyzer::duplicate_triangles() const {
  Groups g = group_by_smallest_position(s_, [&](std::uint32_t t) { return !s_.is_deleted(t) && !is_collapsed_triangle(t); });
  std::vector<std::uint32_t> out;
  std::vector<Triple> rest;  // (second, third position, triangle) of a large group
  for (std::size_t p = 0; p < s_.positions.size(); ++p) {
    const std::uint32_t b = g.begin[p], e = g.begin[p + 1];
    if (e - b < 2) continue;
    if (e - b <= 32) {
      for (std::uint32_t r = b + 1; r < e; ++r) {
        Triple kr = rotated_key(s_, g.list[r]);
        for (std::uint32_t q = b; q < r; ++q) {
          Triple kq = rotated_key(s_, g.list[q]);
          if (kq[1] == kr[1] && kq[2] == kr[2]) { out.push_back(g.list[r]); break; }
        }
      }
      continue;
    }
    rest.clear();
    for (std::uint32_t r = b; r < e; ++r) {
      Triple k = rotated_key(s_, g.list[r]);
      rest.push_back({k[1], k[2], g.list[r]});
    }
    std::sort(rest.begin(), rest.end());
    for (std::size_t i = 1; i < rest.size(); ++i)
      if (rest[i][0] == rest[i - 1][0] && rest[i][1] == rest[i - 1][1]) out.push_back(rest[i][2]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// The link of one position: the other two corners of each of its triangles,
// joined. A manifold position's link is one path or cycle: every corner has
// at most two neighbours and all connect. Reused from position to position.
class Link {
 public:
  void clear() {
    verts_.clear();
    nbrs_.clear();
    degree_.clear();
  }
  // False when a corner would get a third neighbour.
  bool join(std::uint32_t u, std::uint32_t v) {
    std::uint32_t i = index_of(u);
    std::uint32_t j = index_of(v);
    return link(i, j) && link(j, i);
  }
  std::size_t size() const { return verts_.size(); }
  bool connected() {
    reached_.assign(verts_.size(), false);
    queue_.assign(1, 0);
    reached_[0] = true;
    std::size_t count = 1;
    for (std::size_t h = 0; h < queue_.size(); ++h) {
      std::uint32_t x = queue_[h];
      for (std::uint8_t k = 0; k < degree_[x]; ++k) {
        std::uint32_t y = nbrs_[x][k];
        if (!reached_[y]) {
          reached_[y] = true;
          ++count;
          queue_.push_back(y);
        }
      }
    }
    return count == verts_.size();
  }

 private:
  std::uint32_t index_of(std::uint32_t v) {
    for (std::size_t i = 0; i < verts_.size(); ++i)
      if (verts_[i] == v) return static_cast<std::uint32_t>(i);
    verts_.push_back(v);
    nbrs_.push_back({0, 0});
    degree_.push_back(0);
    return static_cast<std::uint32_t>(verts_.size() - 1);
  }
  bool link(std::uint32_t i, std::uint32_t j) {
    for (std::uint8_t k = 0; k < degree_[i]; ++k)
      if (nbrs_[i][k] == j) return true;
    if (degree_[i] == 2) return false;
    nbrs_[i][degree_[i]++] = j;
    return true;
  }

  std::vector<std::uint32_t> verts_;  // corners, by their index here
  std::vector<std::array<std::uint32_t, 2>> nbrs_;
  std::vector<std::uint8_t> degree_;
  std::vector<bool> reached_;
  std::vector<std::uint32_t> queue_;
};

}  // namespace

std::vector<std::uint32_t> Analyzer::non_manifold_vertices() const {
  std::vector<std::uint32_t> out;
  Link link;
  for (std::uint32_t p = 0; p < s_.positions.size(); ++p) {
    const auto& fan = s_.positions[p].triangles;
    if (fan.size() < 2) continue;
    link.clear();
    bool bad = false;
    for (std::uint32_t t : fan) {
      if (s_.is_deleted(t)) continue;
      std::uint32_t others[3];
      int n = 0;
      for (int c = 0; c < 3; ++c) {
        std::uint32_t q = s_.corner_position(t, c);
        if (q != p) others[n++] = q;
      }
      if (n != 2 || others[0] == others[1]) continue;
      if (!link.join(others[0], others[1])) { bad = true; break; }
    }
    if (!bad) {
      if (link.size() < 2) continue;
      bad = !link.connected();
    }
    if (bad) out.push_back(p);
  }
  return out;
}

}  // namespace meshops
