// Clipping vertices and pieces, and the small geometric operations that face
// clipping rests on: blending vertices, cutting a convex polygon at a plane,
// recognising degenerate triangles, locating points and triangles against
// triangles in 2D and 3D, and classifying the contact of two triangles.
//
// Tolerances are relative to the geometry at hand: rel(x) = max(1e-7 |x|,
// 1e-15), and 1e-15 when the product is not a number. Everything here is a
// pure function, safe to call from several threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "meshops/grid.h"
#include "meshops/mesh.h"
#include "meshops/structure.h"
#include "meshops/vec2.h"
#include "meshops/vec3.h"

namespace meshops::clip {

// One polygon vertex with the attributes carried through cuts.
struct TempVertex {
  Vec3 position;
  std::uint32_t material = 0;
  std::optional<Vec3> normal;
  std::optional<Uv> uv;
  bool operator==(const TempVertex&) const = default;
};

// A piece of an operand's surface: a planar convex polygon in boundary order.
// `coplanar` marks a piece that lies on a cutter triangle and bypasses the
// inside test.
struct Fragment {
  std::vector<TempVertex> vertices;
  bool coplanar = false;
};
// What a kept triangle piece takes, as the memory budget of a request counts it.
inline constexpr std::size_t kFragmentBytes = sizeof(Fragment) + 3 * sizeof(TempVertex);

// Three corners in winding order; edges a->b, b->c, c->a.
struct Triangle {
  Vec3 a, b, c;
  // Degenerate at tol (absent: rel of the longest edge): an edge shorter than
  // tol, or twice the area no larger than tol squared.
  bool is_degenerated(std::optional<double> tol = std::nullopt) const;
};

double rel(double x);

// The vertex of mesh vertex v. The material passes through `remap` when it
// is below the table's length. An index beyond one of the mesh's lists reads
// nothing from it (the service refuses such meshes before any operation).
TempVertex temp_vertex(const Mesh& mesh, std::uint32_t v, const std::vector<std::uint32_t>* remap);

// a + (b - a) t. Normals blend and are renormalised (zero when too short),
// texture coordinates blend in double and are stored as float; an attribute
// only one side has is taken from it; the material is always a's.
TempVertex interpolate_vertices(const TempVertex& a, const TempVertex& b, double t);

// Cuts the fragment at the plane: (front, back), front on the side the
// normal points to. A fragment wholly on one side (vertices within the
// tolerance of the plane count for both) comes back whole, without copying.
std::pair<std::optional<Fragment>, std::optional<Fragment>> split_polygon_at_plane(const Plane& plane,
                                                                                     Fragment fragment);

bool degenerated_triangle(const Vec3& a, const Vec3& b, const Vec3& c);

// Inside the triangle or within its tolerance band, either winding.
bool point_in_tri_2d(const Vec2& p, const Vec2& a, const Vec2& b, const Vec2& c);

// Within the distance tolerance (absent: rel of the longest edge) of the
// triangle's plane and inside it in the projection its normal faces most.
// A degenerate triangle holds no point.
bool point_in_triangle_3d(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c,
                          std::optional<double> tolerance = std::nullopt);

// Whether two 2D triangles touch or overlap.
bool triangles_overlap_2d(const Triangle2& t, const Triangle2& u, double tol);

// The smallest parameter in [0, 1] along a-b at which the segments meet
// within eps, if any. Collinear segments that coincide or only touch end to
// end do not meet.
std::optional<double> line_segments_intersect_robust(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d,
                                                     double eps);

// A position in [0, 1] along p->q at which the segment meets the triangle.
std::optional<double> segment_triangle_intersect(const Vec3& p, const Vec3& q, const Triangle& t,
                                                 std::optional<double> eps = std::nullopt);

// Whether the triangles touch or cross, at eps (absent: each one's own rel
// of its longest edge).
bool triangle_triangle_intersect(const Triangle& a, const Triangle& b, std::optional<double> eps = std::nullopt);

enum Contact : std::uint8_t { kNoContact = 0, kCrossing = 1, kCoplanarContact = 2 };

// The contact of a cutter triangle a with a fan triangle b.
std::uint8_t triangle_triangle_intersection(const Triangle& a, const Triangle& b);

// A convex planar face of an operand: one triangle, or two edge-adjacent
// coplanar triangles whose attributes vary linearly across both.
// Its lists are held inside the record (a face has at most two triangles and
// four corners), so finding an operand's faces allocates nothing per face.
struct MeshFace {
  IndexList<2> triangles;  // seed first, then its partner
  IndexList<4> corners;    // vertex indices around the face, wound like the seed
};

// How one operand is clipped.
struct ClipOptions {
  const std::vector<std::uint32_t>* material_remap = nullptr;
  bool drop_coplanar_same = false;
  bool drop_coplanar_opposite = false;
  bool reverse = false;
};

// Triangle indices that take no part; a lookup set.
using IndexSet = std::unordered_set<std::uint32_t>;

// The faces of the mesh, by seed triangle, leaving out the triangles in skip.
std::vector<MeshFace> convex_coplanar_faces(const Mesh& mesh, const IndexSet* skip);

// The triangle of each directed edge from -> to of a mesh's triangles (the
// last in triangle order where several have it), leaving out those in skip.
// The edges are kept by their first vertex in one array, so a lookup reads
// the few edges leaving one vertex instead of probing a table larger than
// the mesh.
class DirectedEdges {
 public:
  DirectedEdges(const Mesh& mesh, const IndexSet* skip);
  std::optional<std::uint32_t> find(std::uint32_t from, std::uint32_t to) const {
    if (from + 1 >= begin_.size()) return std::nullopt;
    for (std::uint32_t i = begin_[from + 1]; i > begin_[from]; --i)
      if (edges_[i - 1].to == to) return edges_[i - 1].triangle;
    return std::nullopt;
  }

 private:
  struct Edge {
    std::uint32_t to, triangle;
  };
  std::vector<std::uint32_t> begin_;
  std::vector<Edge> edges_;
};

// The triangle across the face's edge at position k that makes a convex
// coplanar quadrilateral with it, and that triangle's apex vertex.
std::optional<std::pair<std::uint32_t, std::uint32_t>> quad_partner(
    const Mesh& mesh, std::span<const std::uint32_t> corners, std::size_t k, const Plane& seed_plane,
    const DirectedEdges& edges, const std::vector<std::uint8_t>& visited);

// Cuts a fragment lying in the cutter's plane along the cutter's three edge
// lines and appends the pieces to out: pieces over the cutter are dropped by
// the options' drop flags (by the way the fragment faces) or marked
// coplanar; the others go on as they came.
void split_coplanar_polygon(const Triangle& cutter, Fragment fragment, const ClipOptions& options,
                            std::vector<Fragment>& out);

// The vertex turned over: its normal negated, everything else kept.
TempVertex invert_vertex(const TempVertex& v);

// The vertices turned over in the opposite order, which reverses the
// polygon's winding together with its normals.
std::vector<TempVertex> reversed_inversion(const std::vector<TempVertex>& vertices);

}  // namespace meshops::clip
