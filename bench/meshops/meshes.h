// Closed benchmark meshes of a chosen size: latitude-longitude spheres and a
// terrain block (a height-field top over a flat bottom with walls).
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "meshops/mesh.h"

namespace bench {

inline meshops::Mesh sphere(int slices, int stacks, double r = 100.0) {
  const double pi = 3.14159265358979323846;
  meshops::Mesh m;
  m.positions.push_back({0, 0, r});
  for (int i = 1; i < stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      double th = pi * i / stacks, ph = 2 * pi * j / slices;
      m.positions.push_back(
          {r * std::sin(th) * std::cos(ph), r * std::sin(th) * std::sin(ph), r * std::cos(th)});
    }
  m.positions.push_back({0, 0, -r});
  auto ring = [&](int i, int j) {
    return static_cast<std::uint32_t>(1 + (i - 1) * slices + (j % slices));
  };
  std::uint32_t bottom = static_cast<std::uint32_t>(m.positions.size() - 1);
  for (int j = 0; j < slices; ++j) m.triangles.push_back({0, ring(1, j), ring(1, j + 1)});
  for (int i = 1; i + 1 < stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      m.triangles.push_back({ring(i, j), ring(i + 1, j), ring(i + 1, j + 1)});
      m.triangles.push_back({ring(i, j), ring(i + 1, j + 1), ring(i, j + 1)});
    }
  for (int j = 0; j < slices; ++j)
    m.triangles.push_back({bottom, ring(stacks - 1, j + 1), ring(stacks - 1, j)});
  return m;
}

// About `triangles` triangles, with twice as many slices as stacks.
inline meshops::Mesh sphere_of(std::size_t triangles) {
  int stacks = static_cast<int>(std::lround(std::sqrt(static_cast<double>(triangles) / 4.0))) + 1;
  return sphere(2 * (stacks - 1), stacks);
}

// n x n height-field cells in millimetres over a 10 m square, closed below.
inline meshops::Mesh terrain_block(int n) {
  meshops::Mesh m;
  const double size = 10000.0;
  auto height = [](int i, int j) {
    return 300.0 + 120.0 * std::sin(i * 0.21) * std::cos(j * 0.17) + 15.0 * ((i * 7 + j * 13) % 5);
  };
  for (int layer = 0; layer < 2; ++layer)
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j)
        m.positions.push_back({size * i / n, size * j / n, layer == 0 ? height(i, j) : 0.0});
  auto at = [&](int layer, int i, int j) {
    return static_cast<std::uint32_t>(layer * (n + 1) * (n + 1) + i * (n + 1) + j);
  };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      m.triangles.push_back({at(0, i, j), at(0, i + 1, j), at(0, i + 1, j + 1)});
      m.triangles.push_back({at(0, i, j), at(0, i + 1, j + 1), at(0, i, j + 1)});
      m.triangles.push_back({at(1, i, j), at(1, i + 1, j + 1), at(1, i + 1, j)});
      m.triangles.push_back({at(1, i, j), at(1, i, j + 1), at(1, i + 1, j + 1)});
    }
  // Walls along the rim, walked counter-clockwise seen from above.
  std::vector<std::pair<int, int>> rim;
  for (int i = 0; i < n; ++i) rim.push_back({i, 0});
  for (int j = 0; j < n; ++j) rim.push_back({n, j});
  for (int i = n; i > 0; --i) rim.push_back({i, n});
  for (int j = n; j > 0; --j) rim.push_back({0, j});
  for (std::size_t k = 0; k < rim.size(); ++k) {
    auto [i0, j0] = rim[k];
    auto [i1, j1] = rim[(k + 1) % rim.size()];
    std::uint32_t t0 = at(0, i0, j0), t1 = at(0, i1, j1), b0 = at(1, i0, j0), b1 = at(1, i1, j1);
    m.triangles.push_back({b0, b1, t1});
    m.triangles.push_back({b0, t1, t0});
  }
  return m;
}

inline meshops::Mesh terrain_of(std::size_t triangles) {
  return terrain_block(
      static_cast<int>(std::lround(std::sqrt(static_cast<double>(triangles) / 4.0))));
}

// An axis-aligned box [lo, hi] appended to m, outward-facing triangles.
inline void append_box(meshops::Mesh& m, meshops::Vec3 lo, meshops::Vec3 hi) {
  const std::uint32_t b = static_cast<std::uint32_t>(m.positions.size());
  for (int k = 0; k < 8; ++k)
    m.positions.push_back({k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z});
  const std::uint32_t f[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                  {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
  for (const auto& t : f) m.triangles.push_back({b + t[0], b + t[1], b + t[2]});
}

inline meshops::Mesh box(meshops::Vec3 lo, meshops::Vec3 hi) {
  meshops::Mesh m;
  append_box(m, lo, hi);
  return m;
}

// n x n unit blocks one apart (block (i, j) spans [2i, 2i+1] x [2j, 2j+1] x
// [0, 1]) in one mesh, and a slab over all of them whose bottom lies on their
// tops.
inline meshops::Mesh block_grid(int n) {
  meshops::Mesh m;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      append_box(m, {2.0 * i, 2.0 * j, 0.0}, {2.0 * i + 1, 2.0 * j + 1, 1.0});
  return m;
}

inline meshops::Mesh block_slab(int n) {
  return box({-0.5, -0.5, 1.0}, {2.0 * n - 0.5, 2.0 * n - 0.5, 1.25});
}

// A box sharing the terrain block's bottom plane and its y = 0 wall, cutting
// through the height-field top.
inline meshops::Mesh terrain_cutter() { return box({2500.0, 0.0, 0.0}, {7500.0, 5000.0, 1000.0}); }

}  // namespace bench
