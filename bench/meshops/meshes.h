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
      m.positions.push_back({r * std::sin(th) * std::cos(ph), r * std::sin(th) * std::sin(ph), r * std::cos(th)});
    }
  m.positions.push_back({0, 0, -r});
  auto ring = [&](int i, int j) { return static_cast<std::uint32_t>(1 + (i - 1) * slices + (j % slices)); };
  std::uint32_t bottom = static_cast<std::uint32_t>(m.positions.size() - 1);
  for (int j = 0; j < slices; ++j) m.triangles.push_back({0, ring(1, j), ring(1, j + 1)});
  for (int i = 1; i + 1 < stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      m.triangles.push_back({ring(i, j), ring(i + 1, j), ring(i + 1, j + 1)});
      m.triangles.push_back({ring(i, j), ring(i + 1, j + 1), ring(i, j + 1)});
    }
  for (int j = 0; j < slices; ++j) m.triangles.push_back({bottom, ring(stacks - 1, j + 1), ring(stacks - 1, j)});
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
      for (int j = 0; j <= n; ++j) m.positions.push_back({size * i / n, size * j / n, layer == 0 ? height(i, j) : 0.0});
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
  return terrain_block(static_cast<int>(std::lround(std::sqrt(static_cast<double>(triangles) / 4.0))));
}

}  // namespace bench
