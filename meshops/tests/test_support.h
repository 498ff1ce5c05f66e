#pragma once

#include <string>
#include <vector>

#include "meshops/mesh.h"
#include "meshops/service.h"

namespace meshops::testkit {

Mesh mesh_of(std::vector<Vec3> points, std::vector<Tri> tris);
// Unit tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1), wound outwards, the slanted face last.
Mesh tetrahedron();
// Axis-aligned box with 8 shared corners and 12 outward triangles.
Mesh box(Vec3 lo, Vec3 hi);
// Closed latitude-longitude sphere, wound outwards.
Mesh sphere(Vec3 centre, double radius, int slices, int stacks);
Mesh concat(const Mesh& a, const Mesh& b);

std::vector<std::uint8_t> frame(const std::string& header, const std::vector<Mesh>& operands);
// Runs a request: the answer as text, or "error: " + the error text.
std::string run(const std::string& header, const std::vector<Mesh>& operands);
std::string run_bytes(const std::vector<std::uint8_t>& bytes);

}  // namespace meshops::testkit
