// Value types shared by every module of the engine.
#pragma once

#include <cmath>
#include <limits>
#include <optional>

namespace meshops {

struct Vec3 {
  double x = 0.0, y = 0.0, z = 0.0;

  constexpr Vec3() = default;
  constexpr Vec3(double ax, double ay, double az) : x(ax), y(ay), z(az) {}

  Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
  Vec3 operator/(double s) const { return {x / s, y / s, z / s}; }
  bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
  double dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
  Vec3 cross(const Vec3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  double length_sq() const { return dot(*this); }
  double length() const { return std::sqrt(length_sq()); }
};

// Texture coordinates keep the single precision of the wire.
struct Uv {
  float u = 0.0f, v = 0.0f;
  bool operator==(const Uv& o) const { return u == o.u && v == o.v; }
};

// Minimum and maximum that pass over a NaN operand when the other is a number.
inline double min_num(double a, double b) { return std::isnan(a) ? b : (std::isnan(b) ? a : (b < a ? b : a)); }
inline double max_num(double a, double b) { return std::isnan(a) ? b : (std::isnan(b) ? a : (b > a ? b : a)); }

// Ascending order with NaN after every number: a strict weak ordering.
inline bool nan_last_less(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }
// Descending order with NaN after every number.
inline bool nan_last_greater(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a > b); }

struct Aabb {
  Vec3 lower{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::infinity()};
  Vec3 higher{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
              -std::numeric_limits<double>::infinity()};

  static Aabb empty() { return Aabb(); }
  void add(const Vec3& p) {
    lower = {min_num(lower.x, p.x), min_num(lower.y, p.y), min_num(lower.z, p.z)};
    higher = {max_num(higher.x, p.x), max_num(higher.y, p.y), max_num(higher.z, p.z)};
  }
  bool is_empty() const { return lower.x > higher.x; }
  double diagonal() const;
};

struct Plane {
  Vec3 normal;
  double d = 0.0;

  // The plane of triangle a, b, c (right-hand rule), none when it is degenerate.
  static std::optional<Plane> from_points(const Vec3& a, const Vec3& b, const Vec3& c);
  double signed_distance(const Vec3& p) const { return normal.dot(p) + d; }
};

}  // namespace meshops
