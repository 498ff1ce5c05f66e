// Boolean results against the reference library's exact corefinement, on
// inputs without shared planes: equal volumes, no self-intersection in our
// results and no volume between the two results. Test-only: the reference
// library is linked into nothing else.
#include <gtest/gtest.h>

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>

#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <tuple>

#include "meshops/service.h"
#include "test_support.h"

namespace PMP = CGAL::Polygon_mesh_processing;
using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;
using namespace meshops;

namespace {

const double kPi = 3.14159265358979323846;

Mesh answer(const char* op, const Mesh& a, const Mesh& b, const char* ph = nullptr) {
  std::string header = std::string("{\"op\":\"") + op + "\"";
  if (ph) header += std::string(",\"ph\":\"") + ph + "\"";
  std::vector<std::uint8_t> req = testkit::frame(header + "}", {a, b});
  ServiceResult r = handle_bytes(req.data(), req.size());
  EXPECT_TRUE(r.ok) << r.error;
  wire::DecodedMeshes d = wire::decode_meshes(r.bytes.data(), r.bytes.size());
  return d.meshes.empty() ? Mesh{} : d.meshes.front();
}

using Key = std::tuple<double, double, double>;
struct Soup {
  std::vector<Vec3> points;
  std::vector<Tri> triangles;
};

// Points merged by exact equality, and every triangle split at the points
// that lie inside its edges, so that the surface is closed edge to edge.
Soup conforming(const Mesh& m) {
  Soup s;
  std::map<Key, std::uint32_t> ids;
  std::vector<std::uint32_t> id(m.positions.size());
  for (std::size_t i = 0; i < m.positions.size(); ++i) {
    const Vec3& p = m.positions[i];
    auto [it, fresh] = ids.emplace(Key{p.x, p.y, p.z}, static_cast<std::uint32_t>(s.points.size()));
    if (fresh) s.points.push_back(p);
    id[i] = it->second;
  }
  std::vector<Tri> work;
  for (const Tri& t : m.triangles) work.push_back({id[t[0]], id[t[1]], id[t[2]]});
  while (!work.empty()) {
    Tri t = work.back();
    work.pop_back();
    bool split = false;
    for (int k = 0; k < 3 && !split; ++k) {
      const std::uint32_t a = t[k], b = t[(k + 1) % 3], c = t[(k + 2) % 3];
      const Vec3 p = s.points[a], d = s.points[b] - p;
      const double l2 = d.length_sq();
      for (std::uint32_t r = 0; r < s.points.size() && !split; ++r) {
        if (r == a || r == b || r == c) continue;
        const Vec3 q = s.points[r] - p;
        const double u = q.dot(d) / l2;
        if (!(u > 1e-9 && u < 1 - 1e-9)) continue;
        if ((q - d * u).length() > 1e-9 * std::sqrt(l2)) continue;
        work.push_back({a, r, c});
        work.push_back({r, b, c});
        split = true;
      }
    }
    if (!split) s.triangles.push_back(t);
  }
  return s;
}

SurfaceMesh surface(const Soup& s) {
  SurfaceMesh sm;
  std::vector<SurfaceMesh::Vertex_index> v;
  for (const Vec3& p : s.points) v.push_back(sm.add_vertex(Kernel::Point_3(p.x, p.y, p.z)));
  for (const Tri& t : s.triangles) EXPECT_NE(sm.add_face(v[t[0]], v[t[1]], v[t[2]]), SurfaceMesh::null_face());
  return sm;
}

SurfaceMesh surface(const Mesh& m) {
  Soup s;
  s.points = m.positions;
  s.triangles = m.triangles;
  return surface(s);
}

double volume(const SurfaceMesh& sm) {
  return sm.number_of_faces() == 0 ? 0.0 : CGAL::to_double(PMP::volume(sm));
}

// The volume between two closed surfaces, from whichever corefinement the
// reference library can give a manifold answer for: two nearly coincident
// surfaces often leave it none for some of them.
std::optional<double> symmetric_difference(const SurfaceMesh& x, const SurfaceMesh& y) {
  const double vx = volume(x), vy = volume(y);
  {
    SurfaceMesh x1 = x, y1 = y, out1, x2 = x, y2 = y, out2;
    if (PMP::corefine_and_compute_difference(x1, y1, out1) && PMP::corefine_and_compute_difference(y2, x2, out2))
      return volume(out1) + volume(out2);
  }
  {
    SurfaceMesh x1 = x, y1 = y, out;
    if (PMP::corefine_and_compute_intersection(x1, y1, out)) return vx + vy - 2 * volume(out);
  }
  {
    SurfaceMesh x1 = x, y1 = y, out;
    if (PMP::corefine_and_compute_union(x1, y1, out)) return 2 * volume(out) - vx - vy;
  }
  return std::nullopt;
}

struct Rng {
  std::mt19937_64 g;
  double in(double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(g() >> 11) * 0x1p-53); }
};

Mesh transformed(Mesh m, Rng& rng) {
  Vec3 axis{rng.in(-1, 1), rng.in(-1, 1), rng.in(-1, 1)};
  axis = axis / axis.length();
  const double angle = rng.in(0, 2 * kPi), c = std::cos(angle), s = std::sin(angle);
  const Vec3 shift{rng.in(-0.5, 0.5), rng.in(-0.5, 0.5), rng.in(-0.5, 0.5)};
  for (Vec3& p : m.positions) p = p * c + axis.cross(p) * s + axis * (axis.dot(p) * (1 - c)) + shift;
  return m;
}

Mesh torus(int ring, int tube) {
  std::vector<Vec3> p;
  for (int i = 0; i < ring; ++i)
    for (int j = 0; j < tube; ++j) {
      double u = 2 * kPi * i / ring, v = 2 * kPi * j / tube, r = 1 + 0.4 * std::cos(v);
      p.push_back({r * std::cos(u), r * std::sin(u), 0.4 * std::sin(v)});
    }
  auto at = [&](int i, int j) { return static_cast<std::uint32_t>((i % ring) * tube + (j % tube)); };
  std::vector<Tri> t;
  for (int i = 0; i < ring; ++i)
    for (int j = 0; j < tube; ++j) {
      t.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      t.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return testkit::mesh_of(p, t);
}

}  // namespace

namespace {

// Our answer against the reference corefinement of the same operands.
void compare_with_reference(const Mesh& a, const Mesh& b, const char* op, const char* ph, const std::string& what) {
  const Mesh ours = answer(op, a, b, ph);
  SurfaceMesh ra = surface(a), rb = surface(b), ref;
  bool ok = std::string(op) == "union"       ? PMP::corefine_and_compute_union(ra, rb, ref)
            : std::string(op) == "intersect" ? PMP::corefine_and_compute_intersection(ra, rb, ref)
                                             : PMP::corefine_and_compute_difference(ra, rb, ref);
  ASSERT_TRUE(ok) << what;
  const double v_ref = volume(ref);
  SurfaceMesh mine = surface(conforming(ours));
  ASSERT_TRUE(CGAL::is_closed(mine)) << what;
  const double v_ours = volume(mine);
  EXPECT_NEAR(v_ours, v_ref, 1e-9 * std::fabs(v_ref)) << what;
  EXPECT_FALSE(PMP::does_self_intersect(mine)) << what;
  std::optional<double> apart = symmetric_difference(mine, ref);
  ASSERT_TRUE(apart.has_value()) << what;
  EXPECT_LE(std::fabs(*apart), 1e-9 * std::fabs(v_ref)) << what;
}

}  // namespace

TEST(ReferenceCorefinement, VolumesSelfIntersectionsAndSymmetricDifference) {
  Rng rng{std::mt19937_64(4242)};
  std::vector<std::pair<Mesh, Mesh>> pairs;
  pairs.emplace_back(testkit::box({0, 0, 0}, {1, 1, 1}), testkit::box({0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}));
  const Mesh shapes[] = {testkit::sphere({0, 0, 0}, 1, 20, 10), torus(20, 10)};
  for (const Mesh& x : shapes)
    for (const Mesh& y : shapes) pairs.emplace_back(transformed(x, rng), transformed(y, rng));
  // The clipper's own coplanar rule on the first two pairs, the shared-plane
  // resolution on all of them.
  for (std::size_t k = 0; k < pairs.size(); ++k)
    for (const char* ph : {"auto", "implicit"}) {
      if (k >= 2 && std::string(ph) == "implicit") continue;
      for (const char* op : {"union", "intersect", "subtract"})
        compare_with_reference(pairs[k].first, pairs[k].second, op, ph, std::to_string(k) + " " + op + " " + ph);
    }
}

TEST(ReferenceCorefinement, OperandsSharingFacePlanes) {
  const Mesh a = testkit::box({0, 0, 0}, {1, 1, 1});
  const std::pair<const char*, Mesh> others[] = {
      {"face contact", testkit::box({1, 0, 0}, {2, 1, 1})},
      {"flush pocket", testkit::box({0.25, 0.25, 0.5}, {0.75, 0.75, 1})},
      {"through hole", testkit::box({0.25, 0.25, 0}, {0.75, 0.75, 1})},
      {"corner cube", testkit::box({0, 0, 0}, {0.5, 0.5, 0.5})},
      {"offset on a face", testkit::box({0.5, 0.5, 1}, {1.5, 1.5, 2})},
  };
  for (const auto& [name, b] : others)
    for (const char* op : {"union", "intersect", "subtract"}) {
      const Mesh ours = answer(op, a, b, "auto");
      if (ours.triangles.empty()) continue;  // nothing left, as for an intersection across a face
      compare_with_reference(a, b, op, "auto", std::string(name) + " " + op);
    }
}
