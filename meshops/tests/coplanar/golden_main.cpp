// Prints digests of the shared-plane passes on a fixed suite: the portable
// functions, the arrangement, the re-tiling and whole boolean steps with the
// resolution. The native and the WebAssembly build must print the same.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "coplanar/step_support.h"
#include "meshops/coplanar/arrangement.h"
#include "meshops/coplanar/portable_math.h"
#include "meshops/coplanar/reconstruct.h"
#include "test_support.h"

using namespace meshops;

namespace {

// Running hash that xors in one byte and then multiplies, with unsigned wrap-around, so order
// matters as well as content. Doubles go in by their bit pattern: a difference in the last bit, or
// between 0.0 and -0.0, changes the result.
struct Digest {
  std::uint64_t h = 1469598103934665603ull;
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  void f(double v) { bytes(&v, sizeof v); }
  void u(std::uint64_t v) { bytes(&v, sizeof v); }
};

// Integer steps modulo 2^64 give the same sequence on each platform. The top 53 bits divided by
// 2^53 make an exact double in [0, 1).
struct Lcg {
  std::uint64_t s;
  double next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s >> 11) * (1.0 / 9007199254740992.0);
  }
};

void print(const char* name, const Digest& d) { std::printf("%-12s %016llx\n", name, static_cast<unsigned long long>(d.h)); }

// Corners enter as coordinates, not indices, so renumbering the vertices leaves the digest alone
// while reordering the triangles changes it.
void mesh_digest(Digest& d, const Mesh& m) {
  d.u(m.triangles.size());
  for (const Tri& t : m.triangles)
    for (std::uint32_t v : t) {
      d.f(m.positions[v].x);
      d.f(m.positions[v].y);
      d.f(m.positions[v].z);
    }
}

Mesh rotated(Mesh m, double angle, Vec3 shift) {
  // Turns about the z axis with the portable functions, so that the trigonometry of the input does
  // not depend on the platform's library.
  const double c = pmath::cos(angle), s = pmath::sin(angle);
  for (Vec3& p : m.positions) p = Vec3{c * p.x - s * p.y, s * p.x + c * p.y, p.z} + shift;
  return m;
}

}  // namespace

int main() {
  // One generator feeds both the math and the arrangement blocks, so adding or removing a draw in
  // the first changes the polygons of the second.
  Lcg rng{42};
  Digest math;
  for (int i = 0; i < 20000; ++i) {
    const double y = (rng.next() - 0.5) * std::ldexp(1.0, static_cast<int>(rng.next() * 40) - 20);
    const double x = (rng.next() - 0.5) * std::ldexp(1.0, static_cast<int>(rng.next() * 40) - 20);
    math.f(pmath::atan2(y, x));
    math.f(pmath::hypot(x, y));
    // c lies in [-1, 1), within the domain of acos, and scaling by 1.6 carries the angles slightly
    // past a quarter turn either way.
    const double c = rng.next() * 2 - 1;
    math.f(pmath::acos(c));
    math.f(pmath::cos(c * 1.6));
    math.f(pmath::sin(c * 1.6));
  }
  print("math", math);

  Digest arr;
  for (int k = 0; k < 40; ++k) {
    std::vector<polygon_arrangement::Loop> first, second;
    for (auto* set : {&first, &second}) {
      polygon_arrangement::Loop l;
      const int n = 3 + static_cast<int>(rng.next() * 9);
      for (int i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * i / n, r = 0.5 + rng.next();
        l.push_back({r * pmath::cos(a) + rng.next() * 0.3, r * pmath::sin(a)});
      }
      set->push_back(l);
    }
    using polygon_arrangement::PolygonOp;
    auto out = polygon_arrangement::arrangement_boolean_multi(
        first, second, {PolygonOp::Union, PolygonOp::Intersection, PolygonOp::Difference}, std::nullopt);
    // The outcome is hashed before a failed round is skipped, so a build that fails in other
    // rounds prints another digest.
    arr.u(out ? 1 : 0);
    if (!out) continue;
    for (const auto& loops : *out) {
      arr.u(loops.size());
      for (const auto& l : loops)
        for (const Vec2& p : l) {
          arr.f(p.x);
          arr.f(p.y);
        }
      auto tris = coplanar_reconstruct::triangulate_loops(loops, 0);
      // A missing tiling enters as 999999, apart from the 0 of an empty one.
      arr.u(tris ? tris->size() : 999999);
      if (tris)
        for (const auto& t : *tris)
          for (const Vec2& p : t) {
            arr.f(p.x);
            arr.f(p.y);
          }
    }
  }
  print("arrangement", arr);

  Digest steps;
  using coplanar_testing::Op;
  const Mesh unit = testkit::box({0, 0, 0}, {1, 1, 1});
  // Boxes side by side, a box flush in a corner, a pocket from the top, a shaft right through, and
  // then two turned pairs whose side faces no longer follow the axes.
  const std::vector<std::pair<Mesh, Mesh>> pairs{
      {unit, testkit::box({1, 0, 0}, {2, 1, 1})},
      {testkit::box({0, 0, 0}, {2, 2, 2}), unit},
      {unit, testkit::box({0.25, 0.25, 0.5}, {0.75, 0.75, 1})},
      {unit, testkit::box({0.25, 0.25, 0}, {0.75, 0.75, 1})},
      {rotated(unit, 0.7853981633974483, {}), rotated(testkit::box({1, 0, 0}, {2, 1, 1}), 0.7853981633974483, {})},
      {rotated(unit, 0.3, {0.1, 0.2, 0}), rotated(testkit::box({0.2, 0.3, 0}, {1.4, 0.9, 0.6}), 0.3, {0.1, 0.2, 0})}};
  for (const auto& [a, b] : pairs)
    for (Op op : {Op::Union, Op::Subtract, Op::Intersect}) mesh_digest(steps, coplanar_testing::step(op, a, b));
  print("steps", steps);
  return 0;
}
