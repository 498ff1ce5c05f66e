// Triangulation of flat outlines: an ear clipper over a ring of 2D points,
// with a point index for long outlines, and the joining of holes into an
// outline by bridges.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "meshops/vec2.h"

namespace meshops::geom2d {

// A set of indices in 64-bit words: index i is bit i % 64 of word i / 64.
class BitSet {
 public:
  explicit BitSet(std::size_t n = 0, bool all = false);
  void set(std::size_t i) { words_[i / 64] |= 1ull << (i % 64); }
  void clear(std::size_t i) { words_[i / 64] &= ~(1ull << (i % 64)); }
  bool test(std::size_t i) const { return (words_[i / 64] >> (i % 64)) & 1u; }
  void clear_all();
  void or_with(const BitSet& o);
  void and_with(const BitSet& o);
  void append_members(std::vector<std::size_t>& out) const;

 private:
  std::vector<std::uint64_t> words_;
};

struct Box2 {
  Vec2 lower, higher;
};

// Indices of points by cell of a square grid; records are never withdrawn
// (a point that moves is recorded again where it lands), so queries answer a
// superset of the points in a box.
class PointBuckets {
 public:
  static PointBuckets build(const std::vector<Vec2>& points, Vec2 origin, Vec2 extent);
  void add(std::size_t index, const Vec2& position);
  // The members of alive recorded in the cells the box covers, ascending.
  void near(const Box2& box, const BitSet& alive, std::vector<std::size_t>& out) const;
  // Whether test holds for some member of alive recorded in the cells the
  // box covers; the members come in no particular order, possibly repeated.
  template <class Test>
  bool any_near(const Box2& box, const BitSet& alive, Test&& test) const {
    const std::size_t c0 = cell(box.lower.x, origin.x, extent.x), c1 = cell(box.higher.x, origin.x, extent.x);
    const std::size_t r0 = cell(box.lower.y, origin.y, extent.y), r1 = cell(box.higher.y, origin.y, extent.y);
    for (std::size_t c = c0; c <= c1; ++c)
      for (std::size_t r = r0; r <= r1; ++r)
        for (std::uint32_t i : slots[c * cells + r])
          if (alive.test(i) && test(static_cast<std::size_t>(i))) return true;
    return false;
  }

  std::vector<std::vector<std::uint32_t>> slots;  // column-major, cells x cells
  std::size_t cells = 0;
  Vec2 origin, extent;

 private:
  std::size_t cell(double v, double lower, double size) const;
};

// The state of one ear-clipping run over one outline.
class Clipper {
 public:
  Clipper(const std::vector<Vec2>& points, std::optional<PointBuckets> buckets);
  // Indices into the outline, three per triangle (possibly none); nothing
  // when no ear can be found while three or more vertices remain.
  std::optional<std::vector<std::size_t>> run() &&;

  bool clip_an_ear(bool any_angle, bool allow_touching);
  bool blocks(std::size_t i, std::size_t g, std::size_t m, const Box2& box, std::size_t p, bool allow_touching) const;
  bool drop_spikes(std::size_t start);
  std::vector<std::size_t> ring_vertices_at(const Vec2& position);
  void remove(std::size_t v);

  // Moves vertex v (welding it to a neighbour).
  void move(std::size_t v, const Vec2& position);

  std::vector<Vec2> points;
  std::optional<PointBuckets> buckets;
  std::vector<std::size_t> triangles;
  std::vector<std::size_t> prev, next;
  BitSet alive;
  double eps = 0.0, weld = 0.0, edge_tol = 0.0;
  std::size_t head = 0, live = 0;
  bool ccw = false;

  // Kept for long outlines (those with a point index): what the ear test of
  // each vertex found, while its inputs stay as they were, so that a pass
  // round the ring passes over the vertices known to be no ear instead of
  // testing them again. A remembered blocker holds as long as neither it,
  // its ring neighbours, the vertex nor the vertex's neighbours move or go.
  static constexpr std::size_t kNoVertex = static_cast<std::size_t>(-1);
  struct Known {
    bool valid = false, degenerate = false, convex = false;
    std::int8_t angle = -1;  // not yet asked, too sharp (0), wide enough (1)
    std::size_t blocker[2] = {kNoVertex, kNoVertex};  // without, with touching allowed
  };
  std::vector<Known> known;
  std::vector<std::vector<std::size_t>> dependents;  // the vertices a vertex was found blocking
  // Per kind of pass (sharp angles refused; any angle; touching allowed):
  // the live vertices a pass has to look at.
  std::vector<std::uint64_t> awake[3];
  std::vector<std::size_t> alive_tree;  // counts of live vertices by index (a Fenwick tree)

 private:
  bool remembering() const { return !known.empty(); }
  void forget(std::size_t v);
  void release(std::size_t p);
  void update(std::size_t v);
  std::size_t alive_before(std::size_t v) const;
  std::size_t next_awake(int kind, std::size_t g) const;
};

// Whether a ring neighbour q of a vertex touching the ear's flagged edges
// lies more than eps inside every one of them.
bool runs_into_ear(const Vec2 (&triangle)[3], const bool (&on_edge)[3], const Vec2& q, double eps);

// Whether the segments P-Q and A-B meet, as the bridge search decides it.
bool segments_cross(const Vec2& P, const Vec2& Q, const Vec2& A, const Vec2& B);
// Whether segments_cross(P, Q, A, B) holds for every P in box `from`; false
// whenever that cannot be shown from the box's corners with room for the
// rounding of segments_cross at any point between them.
bool crosses_from_every_point(const Box2& from, const Vec2& Q, const Vec2& A, const Vec2& B);

// Triangles of one closed outline, three indices into points each; nothing
// when it cannot be cut.
std::optional<std::vector<std::size_t>> triangulate_polygon(const std::vector<Vec2>& points);

// One outline without holes: each hole joined to the outline by a bridge
// that crosses no edge; nothing when some hole cannot be reached.
std::optional<std::vector<Vec2>> merge_holes(const std::vector<Vec2>& outer, const std::vector<std::vector<Vec2>>& holes);

}  // namespace meshops::geom2d
