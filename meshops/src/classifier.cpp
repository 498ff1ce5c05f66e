#include "meshops/classifier.h"

#include <algorithm>
#include <cmath>

#include "meshops/analyzer.h"
#include "meshops/parallel.h"

namespace meshops {

const char* watertight_class_name(WatertightClass c) {
  switch (c) {
    case WatertightClass::ManifoldWatertight: return "manifold-watertight";
    case WatertightClass::Watertight: return "watertight";
    case WatertightClass::NonWatertight: return "non-watertight";
  }
  return "non-watertight";
}

std::vector<HoleInfo> hole_infos(const MeshStructure& s, const std::vector<std::vector<std::uint32_t>>& loops,
                                 const IntSet<std::uint64_t>& hole_edges) {
  std::vector<HoleInfo> holes;
  for (const auto& loop : loops) {
    std::size_t n = loop.size();
    bool is_hole = false;
    for (std::size_t i = 0; i < n && !is_hole; ++i)
      if (hole_edges.contains(edge_key(loop[i], loop[(i + 1) % n]))) is_hole = true;
    if (!is_hole) continue;
    std::vector<Vec3> p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = s.positions[loop[i]].point;
    HoleInfo h;
    h.edge_count = n;
    double per = 0.0;
    for (std::size_t i = 1; i < n; ++i) per += (p[i - 1] - p[i]).length();
    per += (p[n - 1] - p[0]).length();
    h.perimeter = per;
    Vec3 sum;
    for (const Vec3& q : p) sum = sum + q;
    double dn = static_cast<double>(n);
    h.center = {sum.x / dn, sum.y / dn, sum.z / dn};
    Vec3 N;
    for (std::size_t i = 0; i < n; ++i) {
      const Vec3& a = p[i];
      const Vec3& b = p[(i + 1) % n];
      N.x += (a.y - b.y) * (a.z + b.z);
      N.y += (a.z - b.z) * (a.x + b.x);
      N.z += (a.x - b.x) * (a.y + b.y);
    }
    double l2 = N.x * N.x + N.y * N.y + N.z * N.z;
    if (l2 == 0.0) {
      h.normal = {0.0, 0.0, 1.0};
    } else {
      double L = std::sqrt(l2);
      h.normal = L < 2.220446049250313e-16 ? Vec3{} : N / L;
    }
    holes.push_back(h);
  }
  std::stable_sort(holes.begin(), holes.end(),
                   [](const HoleInfo& a, const HoleInfo& b) { return nan_last_greater(a.perimeter, b.perimeter); });
  return holes;
}

namespace {

// Everything of the report but the self-intersection count.
void classify_without_search(const MeshStructure& s, MeshClassification& r) {
  Analyzer an(s);
  r.boundary_edge_count = an.boundary_edge_count();
  r.non_manifold_edge_count = an.non_manifold_edges().size();
  r.non_manifold_vertex_count = an.non_manifold_vertices().size();
  if (r.boundary_edge_count > 0) r.t_junction_count = an.edges_ending_in_middle_of_another_edge().size();
  r.degenerate_triangle_count = an.degenerate_triangles().size();
  r.duplicate_triangle_count = an.duplicate_triangles().size();
  r.component_count = an.connected_components().size();
  r.is_orientable = an.disagreeing_edges().empty();
  IntSet<std::uint64_t> hole_edges;
  bool uncovered = false;
  if (r.boundary_edge_count > 0) {
    std::vector<UncoveredBoundary> ub = an.uncovered_boundary();
    uncovered = !ub.empty();
    for (const UncoveredBoundary& u : ub) hole_edges.insert(edge_key(u.from, u.to));
  }
  if (r.boundary_edge_count > 0 && uncovered) r.watertight_class = WatertightClass::NonWatertight;
  else if (r.boundary_edge_count > 0 || r.non_manifold_edge_count > 0 || r.non_manifold_vertex_count > 0)
    r.watertight_class = WatertightClass::Watertight;
  else r.watertight_class = WatertightClass::ManifoldWatertight;
  if (!hole_edges.empty()) r.holes = hole_infos(s, an.boundary_loops(), hole_edges);
  // Volume and area over the live triangles in triangle order (the corners as
  // get_triangles would give them, without copying them out first).
  for (std::uint32_t t = 0; t < s.triangles.size(); ++t) {
    if (s.is_deleted(t)) continue;
    const Vec3& a = s.vertex_points[s.triangles[t][0]];
    const Vec3& b = s.vertex_points[s.triangles[t][1]];
    const Vec3& c = s.vertex_points[s.triangles[t][2]];
    r.volume += a.dot(b.cross(c)) / 6.0;
    r.surface_area += (b - a).cross(c - a).length() * 0.5;
  }
  r.triangle_count = s.triangles.size() - s.deleted_count;
  for (const VertexPosition& p : s.positions)
    if (!p.triangles.empty()) ++r.position_count;
  r.aabb = s.aabb;
}

}  // namespace

MeshClassification classify_mesh(const MeshStructure& s, bool detect_self_intersections) {
  MeshClassification r;
  if (!detect_self_intersections) {
    classify_without_search(s, r);
    return r;
  }
  // The search only reads the structure and has an analyzer of its own, so
  // on the pool it runs beside the other queries; the plain loop runs the two
  // one after the other.
  std::int64_t pairs = 0;
  par::invoke(
      par::policy_for(s.live_triangle_count(), kParallelSearchItems),
      [&] { pairs = static_cast<std::int64_t>(Analyzer(s).self_intersecting_triangle_pairs().size()); },
      [&] { classify_without_search(s, r); });
  r.self_intersection_count = pairs;
  return r;
}

namespace {
json::Value num(double d) { return json::Value::number(d); }
json::Value count(std::uint64_t n) { return json::Value::unsigned_integer(n); }
json::Value vec(const Vec3& v) {
  json::Value o = json::Value::object();
  o.set("x", num(v.x));
  o.set("y", num(v.y));
  o.set("z", num(v.z));
  return o;
}
}  // namespace

json::Value MeshClassification::to_json() const {
  json::Value o = json::Value::object();
  o.set("watertightClass", json::Value::string(watertight_class_name(watertight_class)));
  o.set("triangleCount", count(triangle_count));
  o.set("positionCount", count(position_count));
  o.set("boundaryEdgeCount", count(boundary_edge_count));
  json::Value hs = json::Value::array();
  for (const HoleInfo& h : holes) {
    json::Value ho = json::Value::object();
    ho.set("edgeCount", count(h.edge_count));
    ho.set("perimeter", num(h.perimeter));
    ho.set("center", vec(h.center));
    ho.set("normal", vec(h.normal));
    hs.push(std::move(ho));
  }
  o.set("holes", std::move(hs));
  o.set("nonManifoldEdgeCount", count(non_manifold_edge_count));
  o.set("nonManifoldVertexCount", count(non_manifold_vertex_count));
  o.set("tJunctionCount", count(t_junction_count));
  o.set("degenerateTriangleCount", count(degenerate_triangle_count));
  o.set("duplicateTriangleCount", count(duplicate_triangle_count));
  o.set("componentCount", count(component_count));
  o.set("selfIntersectionCount", json::Value::integer(self_intersection_count));
  o.set("isOrientable", json::Value::boolean(is_orientable));
  o.set("volume", num(volume));
  o.set("surfaceArea", num(surface_area));
  json::Value box = json::Value::object();
  box.set("lower", vec(aabb.lower));
  box.set("higher", vec(aabb.higher));
  box.set("isEmpty", json::Value::boolean(aabb.is_empty()));
  o.set("aabb", std::move(box));
  return o;
}

}  // namespace meshops
