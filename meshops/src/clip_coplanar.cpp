// Faces of an operand for clipping, and the cut of a polygon that lies on a
// cutter triangle's plane.
#include <algorithm>
#include <cmath>

#include "clip_detail.h"
#include "meshops/clip.h"
#include "meshops/structure.h"

namespace meshops::clip {

namespace {

// The plane rule: no plane when the cross product has no length or is too
// short for the longest edge.
bool too_thin(const Vec3& cross, double longest) {
  return !(cross.length_sq() > 0.0) || cross.length() <= max_num(1e-7 * longest, 1e-15) * longest;
}

// Whether the apex's attributes follow the seed's linear interpolation.
bool attributes_compatible(const Mesh& mesh, std::uint32_t u, std::uint32_t v, std::uint32_t w,
                           std::uint32_t p) {
  if (!mesh.materials) return true;
  const std::vector<std::uint32_t>& m = *mesh.materials;
  if (m[p] != m[u] || m[p] != m[v] || m[p] != m[w]) return false;
  const Vec3 e0 = mesh.positions[v] - mesh.positions[u], e1 = mesh.positions[w] - mesh.positions[u];
  const Vec3 q = mesh.positions[p] - mesh.positions[u];
  const double d00 = e0.dot(e0), d01 = e0.dot(e1), d11 = e1.dot(e1), d20 = q.dot(e0), d21 = q.dot(e1);
  const double den = d00 * d11 - d01 * d01;
  if (den == 0.0) return false;
  const double bv = (d11 * d20 - d01 * d21) / den;
  const double bw = (d00 * d21 - d01 * d20) / den;
  if (mesh.uvs) {
    const std::vector<Uv>& t = *mesh.uvs;
    const Vec2 U{t[u].u, t[u].v}, V{t[v].u, t[v].v}, W{t[w].u, t[w].v}, P{t[p].u, t[p].v};
    const Vec2 predicted = U + (V - U) * bv + (W - U) * bw;
    const double tol = max_num(max_num(1e-7 * ((V - U).length() + (W - U).length()), 1e-15),
                               0x1p-22 * max_num(max_num(max_num(U.length(), V.length()), W.length()), P.length()));
    if ((P - predicted).length() > tol) return false;
  }
  if (mesh.normals) {
    const std::vector<Vec3>& n = *mesh.normals;
    const Vec3 predicted = n[u] + (n[v] - n[u]) * bv + (n[w] - n[u]) * bw;
    if ((n[p] - predicted).length() > 0x1p-22) return false;
  }
  return true;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> quad_partner(
    const Mesh& mesh, std::span<const std::uint32_t> corners, std::size_t k, const Plane& seed_plane,
    const DirectedEdges& edges, const std::vector<std::uint8_t>& visited) {
  const std::uint32_t o = corners[k], u = corners[(k + 1) % corners.size()];
  const std::optional<std::uint32_t> found = edges.find(u, o);
  if (!found) return std::nullopt;
  const std::uint32_t partner = *found;
  if (visited[partner]) return std::nullopt;
  std::optional<std::uint32_t> apex;
  for (std::uint32_t c : mesh.triangles[partner])
    if (c != o && c != u) {
      apex = c;
      break;
    }
  if (!apex) return std::nullopt;
  for (std::uint32_t c : corners)
    if (c == *apex) return std::nullopt;
  const Vec3 P = mesh.positions[*apex];
  if (std::fabs(seed_plane.normal.dot(P) + seed_plane.d) > max_num(1e-7 * (P - mesh.positions[o]).length(), 1e-15))
    return std::nullopt;
  // The candidate outline: the corners with the apex after corner k, on the
  // stack for the usual triangle seed.
  Vec3 small[8];
  std::vector<Vec3> large;
  const std::size_t n = corners.size() + 1;
  if (n > 8) large.resize(n);
  Vec3* q = n > 8 ? large.data() : small;
  for (std::size_t i = 0, w = 0; i < corners.size(); ++i) {
    q[w++] = mesh.positions[corners[i]];
    if (i == k) q[w++] = P;
  }
  for (std::size_t j = 0; j < n; ++j) {
    const Vec3 e1 = q[j] - q[(j + n - 1) % n], e2 = q[(j + 1) % n] - q[j];
    if (!(e1.cross(e2).dot(seed_plane.normal) > 1e-7 * e1.length() * e2.length())) return std::nullopt;
  }
  if (!attributes_compatible(mesh, corners[0], corners[1], corners[2], *apex)) return std::nullopt;
  return std::make_pair(partner, *apex);
}

DirectedEdges::DirectedEdges(const Mesh& mesh, const IndexSet* skip) {
  const std::size_t n = mesh.triangles.size();
  auto skipped = [&](std::uint32_t t) { return skip && skip->count(t) != 0; };
  std::uint32_t vertices = 0;
  for (const Tri& c : mesh.triangles)
    for (std::uint32_t v : c) vertices = std::max(vertices, v + 1);
  begin_.assign(static_cast<std::size_t>(vertices) + 1, 0);
  for (std::uint32_t t = 0; t < n; ++t) {
    if (skipped(t)) continue;
    for (std::uint32_t v : mesh.triangles[t]) ++begin_[v + 1];
  }
  for (std::size_t v = 0; v < vertices; ++v) begin_[v + 1] += begin_[v];
  edges_.resize(begin_[vertices]);
  std::vector<std::uint32_t> fill(begin_.begin(), begin_.end() - 1);
  for (std::uint32_t t = 0; t < n; ++t) {
    if (skipped(t)) continue;
    const Tri& c = mesh.triangles[t];
    for (int k = 0; k < 3; ++k) edges_[fill[c[k]]++] = {c[(k + 1) % 3], t};
  }
}

std::vector<MeshFace> convex_coplanar_faces(const Mesh& mesh, const IndexSet* skip) {
  const std::size_t n = mesh.triangles.size();
  auto skipped = [&](std::uint32_t t) { return skip && skip->count(t) != 0; };
  const DirectedEdges edges(mesh, skip);
  std::vector<std::uint8_t> visited(n, 0);
  std::vector<MeshFace> faces;
  faces.reserve(n);
  for (std::uint32_t t = 0; t < n; ++t) {
    if (skipped(t) || visited[t]) continue;
    visited[t] = 1;
    const Tri& c = mesh.triangles[t];
    MeshFace face;
    face.triangles.push_back(t);
    for (std::uint32_t v : c) face.corners.push_back(v);
    if (std::optional<Plane> plane =
            Plane::from_points(mesh.positions[c[0]], mesh.positions[c[1]], mesh.positions[c[2]])) {
      for (std::size_t k = 0; k < 3; ++k) {
        auto found = quad_partner(mesh, {face.corners.data(), face.corners.size()}, k, *plane, edges, visited);
        if (!found) continue;
        visited[found->first] = 1;
        face.triangles.push_back(found->first);
        // The apex goes in after corner k.
        face.corners.push_back(found->second);
        for (std::size_t i = face.corners.size() - 1; i > k + 1; --i) std::swap(face.corners[i], face.corners[i - 1]);
        break;
      }
    }
    faces.push_back(std::move(face));
  }
  return faces;
}

void split_coplanar_polygon(const Triangle& cutter, Fragment fragment, const ClipOptions& options,
                            std::vector<Fragment>& out) {
  if (fragment.vertices.size() < 3) {
    out.push_back(std::move(fragment));
    return;
  }
  const Vec3 &a = cutter.a, &b = cutter.b, &c = cutter.c;
  const Vec3 cross = (b - a).cross(c - a);
  if (too_thin(cross, detail::longest_edge(a, b, c))) {
    out.push_back(std::move(fragment));
    return;
  }
  const Vec3 n = cross / cross.length();
  auto edge_plane = [&](const Vec3& first, const Vec3& second) -> std::optional<Plane> {
    const Vec3 third = first + n;
    const Vec3 x = (second - first).cross(third - first);
    if (too_thin(x, detail::longest_edge(first, second, third))) return std::nullopt;
    Plane p;
    p.normal = detail::normalized(x / x.length());
    p.d = -p.normal.dot(first);
    return p;
  };
  const std::optional<Plane> planes[3] = {edge_plane(a, b), edge_plane(b, c), edge_plane(c, a)};

  double facing = 0.0;
  {
    const Vec3 &p0 = fragment.vertices[0].position, &p1 = fragment.vertices[1].position,
               &p2 = fragment.vertices[2].position;
    const Vec3 f = (p1 - p0).cross(p2 - p0);
    if (!too_thin(f, detail::longest_edge(p0, p1, p2))) facing = n.dot(f / f.length());
  }
  const bool drop = (facing > 0.0 && options.drop_coplanar_same) || (facing < 0.0 && options.drop_coplanar_opposite);

  std::vector<Fragment> pieces, next;
  pieces.push_back(std::move(fragment));
  for (const std::optional<Plane>& plane : planes) {
    if (!plane) continue;
    next.clear();
    for (Fragment& piece : pieces) {
      auto [front, back] = split_polygon_at_plane(*plane, std::move(piece));
      if (front) next.push_back(std::move(*front));
      if (back) next.push_back(std::move(*back));
    }
    pieces.swap(next);
  }

  const double tol = max_num(1e-7 * max_num(max_num((a - b).length(), (b - c).length()), (c - a).length()), 1e-15);
  for (Fragment& piece : pieces) {
    const std::vector<TempVertex>& v = piece.vertices;
    bool solid = false;
    for (std::size_t i = 1; i + 1 < v.size() && !solid; ++i)
      solid = !degenerated_triangle(v[0].position, v[i].position, v[i + 1].position);
    if (!solid) continue;
    Vec3 sum;
    for (const TempVertex& t : v) sum = sum + t.position;
    const Vec3 centroid = sum / static_cast<double>(v.size());
    if (point_in_triangle_3d(centroid, a, b, c, tol)) {
      if (drop) continue;
      piece.coplanar = true;
    }
    out.push_back(std::move(piece));
  }
}

}  // namespace meshops::clip
