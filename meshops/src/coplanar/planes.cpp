#include "meshops/coplanar/planes.h"

#include <cmath>

#include "meshops/bvh.h"
#include "meshops/clip.h"
#include "meshops/parallel.h"

namespace meshops::coplanar_planes {

namespace {
// Operand triangles from which both operands' clusters are found at once.
constexpr std::size_t kParallelClusters = 8192;
}  // namespace

CoplanarPlanes::CoplanarPlanes(const Aabb& box) : region(box) { options.region = box; }

void CoplanarPlanes::cluster(const Mesh& mesh) {
  if (clusters.count(&mesh)) return;
  clusters.emplace(&mesh, coplanar_clustering::cluster_triangles_by_plane(mesh, options));
}

const std::vector<SharedPlane>& CoplanarPlanes::shared_planes(const Mesh& a, const Mesh& b) {
  if (shared && shared->a == &a && shared->b == &b) return shared->planes;
  // The two operands' clusters do not depend on each other: on the pool they
  // are found side by side and filed afterwards.
  if (&a != &b && !clusters.count(&a) && !clusters.count(&b)) {
    std::vector<PlaneCluster> of_a, of_b;
    par::invoke(
        par::policy_for(a.triangles.size() + b.triangles.size(), kParallelClusters),
        [&] { of_a = coplanar_clustering::cluster_triangles_by_plane(a, options); },
        [&] { of_b = coplanar_clustering::cluster_triangles_by_plane(b, options); });
    clusters.emplace(&a, std::move(of_a));
    clusters.emplace(&b, std::move(of_b));
  }
  cluster(a);
  cluster(b);
  const ClusterOptions defaults;
  std::vector<SharedPlane> list = coplanar_clustering::find_shared_planes(clusters.at(&a), clusters.at(&b), defaults);
  coplanar_clustering::add_triangles_on_shared_planes(a, region, list, false, defaults);
  coplanar_clustering::add_triangles_on_shared_planes(b, region, list, true, defaults);
  shared = SharedCache{&a, &b, std::move(list)};
  return shared->planes;
}

double longest_edge_of(const Mesh& mesh, const std::vector<std::uint32_t>& triangles) {
  double best = 0.0;
  for (std::uint32_t t : triangles) {
    const Vec3& p0 = mesh.positions[mesh.triangles[t][0]];
    const Vec3& p1 = mesh.positions[mesh.triangles[t][1]];
    const Vec3& p2 = mesh.positions[mesh.triangles[t][2]];
    for (double e : {(p0 - p1).length(), (p1 - p2).length(), (p2 - p0).length()})
      if (e > best) best = e;
  }
  return best;
}

Vec3 snap_point(Vec3 p, const std::vector<Plane>& planes) {
  std::vector<Vec3> dirs;
  for (const Plane& pl : planes) {
    Vec3 e = pl.normal;
    for (const Vec3& u : dirs) e = e - u * e.dot(u);
    const double len = e.length();
    if (len < 0.25) continue;
    const double s = -(pl.normal.dot(p) + pl.d) / len;
    const Vec3 u = e / len;
    p = p + u * s;
    dirs.push_back(u);
    if (dirs.size() == 3) break;
  }
  return p;
}

namespace {

// The diagonal of the box of all positions, without overflow.
double position_diagonal(const Mesh& m) {
  Aabb box;
  for (const Vec3& p : m.positions) box.add(p);
  if (box.lower.x > box.higher.x) return 0.0;
  const Vec3 ext{std::fabs(box.higher.x - box.lower.x), std::fabs(box.higher.y - box.lower.y),
                 std::fabs(box.higher.z - box.lower.z)};
  const double big = max_num(max_num(ext.x, ext.y), ext.z);
  if (big == 0.0) return 0.0;
  const double x = ext.x / big, y = ext.y / big, z = ext.z / big;
  return std::sqrt(x * x + y * y + z * z) * big;
}

void snap_copy(Mesh& m, const std::vector<SharedPlane>& planes, bool side_b, double tol) {
  double eps = max_num(1e-6 * position_diagonal(m), 1e-15);
  if (std::isnan(eps)) eps = 1e-15;
  std::vector<std::vector<Plane>> lists(m.positions.size());
  std::vector<std::uint32_t> found;
  for (const SharedPlane& sp : planes) {
    const std::vector<std::uint32_t>& tris = side_b ? sp.triangles_b : sp.triangles_a;
    if (tris.empty()) continue;
    std::vector<clip::Triangle> ts;
    std::vector<Aabb> boxes;
    ts.reserve(tris.size());
    boxes.reserve(tris.size());
    for (std::uint32_t t : tris) {
      const Tri& tri = m.triangles[t];
      const clip::Triangle ct{m.positions[tri[0]], m.positions[tri[1]], m.positions[tri[2]]};
      Aabb b;
      b.add(ct.a);
      b.add(ct.b);
      b.add(ct.c);
      if (!(b.lower.x > b.higher.x)) {
        b.lower = b.lower - Vec3{eps, eps, eps};
        b.higher = b.higher + Vec3{eps, eps, eps};
      }
      ts.push_back(ct);
      boxes.push_back(b);
    }
    const bvh::Bvh tree = bvh::Bvh::build(boxes);
    const Vec3 n = sp.plane.normal;
    for (std::size_t v = 0; v < m.positions.size(); ++v) {
      const Vec3& p = m.positions[v];
      if (std::fabs(n.dot(p) + sp.plane.d) > tol) continue;
      Aabb q;
      q.lower = q.higher = p;
      found.clear();
      tree.collect(0, q, found);
      for (std::uint32_t c : found)
        if (clip::point_in_triangle_3d(p, ts[c].a, ts[c].b, ts[c].c, eps)) {
          lists[v].push_back(sp.plane);
          break;
        }
    }
  }
  for (std::size_t v = 0; v < m.positions.size(); ++v)
    if (!lists[v].empty()) m.positions[v] = snap_point(m.positions[v], lists[v]);
}

}  // namespace

std::optional<std::pair<std::unique_ptr<Mesh>, std::unique_ptr<Mesh>>> CoplanarPlanes::snap_onto_shared_planes(
    const Mesh& a, const Mesh& b) {
  const std::vector<SharedPlane>& list = shared_planes(a, b);
  if (list.empty()) return std::nullopt;
  double longest = 0.0;
  for (const SharedPlane& sp : list) {
    longest = max_num(longest, longest_edge_of(a, sp.triangles_a));
    longest = max_num(longest, longest_edge_of(b, sp.triangles_b));
  }
  double tol = max_num(2e-5 * longest, 1e-15);
  if (std::isnan(tol)) tol = 1e-15;
  std::vector<SharedPlane> copy = list;
  auto ca = std::make_unique<Mesh>(a.clone());
  auto cb = std::make_unique<Mesh>(b.clone());
  snap_copy(*ca, copy, false, tol);
  snap_copy(*cb, copy, true, tol);
  shared = SharedCache{ca.get(), cb.get(), std::move(copy)};
  return std::make_pair(std::move(ca), std::move(cb));
}

}  // namespace meshops::coplanar_planes
