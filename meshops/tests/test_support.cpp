/*
 * Builds small meshes of known shape and sends them through the service, so that tests can compare
 * answers as plain text. The shape builders pass a point list and a triangle list to one function
 * that moves them into a mesh. Requests are encoded to bytes, handled, and turned into one string,
 * whether they succeed or fail.
 */
#include "test_support.h"

#include <cmath>

namespace meshops::testkit {

Mesh mesh_of(std::vector<Vec3> points, std::vector<Tri> tris) {
  Mesh m;
  m.positions = std::move(points);
  m.triangles = std::move(tris);
  return m;
}

Mesh tetrahedron() {
  return mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
}

Mesh box(Vec3 lo, Vec3 hi) {
  std::vector<Vec3> p;
  // Bits 0, 1 and 2 of the index pick the high x, y and z, so corner 5 (binary 101) is (hi.x,
  // lo.y, hi.z). The triangle table depends on this numbering.
  for (int i = 0; i < 8; ++i) p.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
  return mesh_of(p, {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                     {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}});
}

Mesh sphere(Vec3 c, double r, int slices, int stacks) {
  const double pi = 3.14159265358979323846;
  std::vector<Vec3> p;
  p.push_back(c + Vec3{0, 0, r});
  for (int i = 1; i < stacks; ++i) {
    double th = pi * i / stacks;
    for (int j = 0; j < slices; ++j) {
      double ph = 2 * pi * j / slices;
      p.push_back(c + Vec3{r * std::sin(th) * std::cos(ph), r * std::sin(th) * std::sin(ph), r * std::cos(th)});
    }
  }
  p.push_back(c + Vec3{0, 0, -r});
  // Vertex 0 is the top pole, so ring 1 starts at 1. The remainder closes a ring: with 4 slices,
  // ring(2, 4) is 1 + 4 + 0 = 5, the same as ring(2, 0). Both caps index a ring, so stacks must be
  // at least 2.
  auto ring = [&](int i, int j) { return static_cast<std::uint32_t>(1 + (i - 1) * slices + (j % slices)); };
  std::uint32_t bottom = static_cast<std::uint32_t>(p.size() - 1);
  std::vector<Tri> t;
  for (int j = 0; j < slices; ++j) t.push_back({0, ring(1, j), ring(1, j + 1)});
  for (int i = 1; i + 1 < stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      t.push_back({ring(i, j), ring(i + 1, j), ring(i + 1, j + 1)});
      t.push_back({ring(i, j), ring(i + 1, j + 1), ring(i, j + 1)});
    }
  for (int j = 0; j < slices; ++j) t.push_back({bottom, ring(stacks - 1, j + 1), ring(stacks - 1, j)});
  return mesh_of(p, t);
}

Mesh concat(const Mesh& a, const Mesh& b) {
  Mesh m = a.clone();
  // Shifts b's indices past a's points: behind a box of 8 corners, (0, 2, 1) becomes (8, 10, 9).
  // Equal points are not merged.
  std::uint32_t off = static_cast<std::uint32_t>(a.positions.size());
  m.positions.insert(m.positions.end(), b.positions.begin(), b.positions.end());
  for (Tri t : b.triangles) m.triangles.push_back({t[0] + off, t[1] + off, t[2] + off});
  return m;
}

std::vector<std::uint8_t> frame(const std::string& header, const std::vector<Mesh>& operands) {
  return wire::encode_request(header, operands);
}

std::string run_bytes(const std::vector<std::uint8_t>& bytes) {
  ServiceResult r = handle_bytes(bytes.data(), bytes.size());
  if (!r.ok) return "error: " + r.error;
  return std::string(r.bytes.begin(), r.bytes.end());
}

std::string run(const std::string& header, const std::vector<Mesh>& operands) {
  return run_bytes(frame(header, operands));
}

}  // namespace meshops::testkit
