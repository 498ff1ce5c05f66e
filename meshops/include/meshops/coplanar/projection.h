// The 2D frame of a shared plane, triangles expressed in it, and the removal
// of projected triangles that others of the same operand and facing cover.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "meshops/mesh.h"
#include "meshops/vec2.h"
#include "meshops/vec3.h"

namespace meshops::coplanar_projection {

struct PlaneProjection {
  Vec3 origin;
  Vec3 u, v;
  Vec3 normal;  // u x v
  Vec2 center;
  double scale = 1e-12;

  Vec2 project(const Vec3& p) const;
  Vec3 unproject(const Vec2& q) const;
};

struct ProjectedCorner {
  Vec2 point;
  std::uint32_t vertex = 0;
};

struct ProjectedTriangle {
  std::array<ProjectedCorner, 3> corners;
  std::uint32_t triangle = 0;
};

struct Basis {
  Vec3 u, v, normal;
};

Basis orthonormal_basis(const Vec3& normal);
PlaneProjection build_projection(const Vec3& normal, const Vec3& origin, const std::vector<Vec3>& points);
std::vector<ProjectedTriangle> project_triangles(const Mesh& mesh, const std::vector<std::uint32_t>& ids,
                                                 const PlaneProjection& frame);
// The triangles that no other triangle of the list covers, in input order.
std::vector<ProjectedTriangle> remove_covered_triangles(const std::vector<ProjectedTriangle>& triangles);

}  // namespace meshops::coplanar_projection

namespace meshops::geom2d {

// The area of the intersection of two triangles.
double triangle_overlap_area(const Triangle2& a, const Triangle2& b);
// Strictly inside a counter-clockwise triangle, inside or on a clockwise one;
// on the segment for a triangle without area.
bool is_point_in_triangle(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& p);

}  // namespace meshops::geom2d
