// Points and vectors in a plane.
#pragma once

#include <array>
#include <cmath>

namespace meshops {

struct Vec2 {
  double x = 0.0, y = 0.0;

  constexpr Vec2() = default;
  constexpr Vec2(double ax, double ay) : x(ax), y(ay) {}

  Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
  Vec2 operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
  Vec2 operator*(double s) const { return {x * s, y * s}; }
  bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
  double dot(const Vec2& o) const { return x * o.x + y * o.y; }
  // The z component of the 3D cross product.
  double cross(const Vec2& o) const { return x * o.y - y * o.x; }
  double length() const { return std::sqrt(x * x + y * y); }
};

using Triangle2 = std::array<Vec2, 3>;

}  // namespace meshops
