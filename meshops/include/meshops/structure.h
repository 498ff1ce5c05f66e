// The welded, indexed working form of a mesh: vertices keep their own
// attributes and are mapped onto shared positions; every position knows its
// vertices and its fan of live triangles.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "meshops/grid.h"
#include "meshops/json.h"
#include "meshops/mesh.h"
#include "meshops/vec3.h"

namespace meshops {

inline constexpr std::uint64_t kEdgeShift = 27;
inline constexpr std::uint64_t kEdgeMask = (1ull << kEdgeShift) - 1;

inline std::uint64_t edge_key(std::uint32_t p, std::uint32_t q) {
  std::uint64_t a = p < q ? p : q, b = p < q ? q : p;
  return (a << kEdgeShift) + b;
}
inline std::uint32_t edge_key_lower(std::uint64_t key) { return static_cast<std::uint32_t>(key >> kEdgeShift); }
inline std::uint32_t edge_key_upper(std::uint64_t key) { return static_cast<std::uint32_t>(key & kEdgeMask); }
// Twice the edge key, plus 1 when the half-edge runs from the larger index to the smaller.
inline std::uint64_t directed_key(std::uint32_t from, std::uint32_t to) {
  return 2 * edge_key(from, to) + (from > to ? 1u : 0u);
}

// Map from 64-bit keys to lists of 32-bit values that iterates in order of
// first insertion. Lists of up to two values (nearly every edge) are kept
// inline, so building one costs no allocation per key.
class OrderedListMap {
  // Up to two values inline; from the third on, all values move to a list of
  // overflow_ and v[0] holds that list's index.
  struct Slot {
    std::uint32_t n = 0;
    std::uint32_t v[2] = {0, 0};
  };
  // A vector whose resize leaves new elements uninitialised: a table sized
  // for the worst case then only touches the memory it actually fills.
  template <class T>
  struct UninitAlloc : std::allocator<T> {
    template <class U>
    struct rebind { using other = UninitAlloc<U>; };
    UninitAlloc() = default;
    template <class U>
    UninitAlloc(const UninitAlloc<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A>
    void construct(U* p, A&&... a) { ::new (static_cast<void*>(p)) U(std::forward<A>(a)...); }
  };
  struct Seg {
    std::uint32_t upper;
    std::uint32_t slot;
  };

 public:
  class List {
   public:
    List(const OrderedListMap* m, std::uint32_t slot) : m_(m), slot_(slot) {}
    std::size_t size() const { return m_->slots_[slot_].n; }
    std::uint32_t operator[](std::size_t i) const {
      const Slot& s = m_->slots_[slot_];
      return s.n <= 2 ? s.v[i] : m_->overflow_[s.v[0]][i];
    }
    std::uint32_t front() const { return (*this)[0]; }
    class iterator {
     public:
      iterator(const List* l, std::size_t i) : l_(l), i_(i) {}
      std::uint32_t operator*() const { return (*l_)[i_]; }
      iterator& operator++() { ++i_; return *this; }
      bool operator!=(const iterator& o) const { return i_ != o.i_; }
     private:
      const List* l_;
      std::size_t i_;
    };
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, size()); }
    std::vector<std::uint32_t> to_vector() const {
      std::vector<std::uint32_t> out;
      for (std::uint32_t v : *this) out.push_back(v);
      return out;
    }
    const List* operator->() const { return this; }
    const List& operator*() const { return *this; }

   private:
    const OrderedListMap* m_;
    std::uint32_t slot_;
  };

  void push(std::uint64_t key, std::uint32_t value);
  // Switches the map to edge keys of positions below position_count, looked up
  // through a per-position table instead of the hash index; bound[p] is an
  // upper bound of the distinct keys whose smaller position is p. Same answers,
  // but lookups stay near the positions they concern.
  void index_edges_by_position(const std::vector<std::uint32_t>& bound);
  void reserve(std::size_t keys) {
    keys_.reserve(keys);
    slots_.reserve(keys);
    if (!by_position_) index_.reserve(keys);
  }
  std::optional<List> get(std::uint64_t key) const;
  const std::vector<std::uint64_t>& keys() const { return keys_; }
  List list(std::size_t slot) const { return List(this, static_cast<std::uint32_t>(slot)); }
  std::size_t size() const { return keys_.size(); }

 private:
  std::vector<std::uint64_t> keys_;
  std::vector<Slot> slots_;
  std::vector<std::vector<std::uint32_t>> overflow_;
  IntMap<std::uint64_t, std::uint32_t> index_;
  // Edge mode: for position p, segs_[seg_begin_[p] .. + seg_len_[p]).
  bool by_position_ = false;
  std::vector<std::uint32_t> seg_begin_, seg_len_;
  std::vector<Seg, UninitAlloc<Seg>> segs_;
  std::uint32_t* find_slot(std::uint64_t key);
};

// A list of indices that keeps up to N of them inside the object and moves to
// the heap only beyond that. Nearly every position has one or two vertices and
// a fan of about six triangles, so building a structure allocates nothing per
// position and its lists lie in the positions array itself.
template <std::size_t N>
class IndexList {
  static_assert(N >= 2);

 public:
  using value_type = std::uint32_t;
  using iterator = std::uint32_t*;
  using const_iterator = const std::uint32_t*;

  IndexList() = default;
  IndexList(const IndexList& o) { assign(o.begin(), o.end()); }
  IndexList(IndexList&& o) noexcept { take(o); }
  IndexList& operator=(const IndexList& o) {
    if (this != &o) {
      size_ = 0;
      assign(o.begin(), o.end());
    }
    return *this;
  }
  IndexList& operator=(IndexList&& o) noexcept {
    if (this != &o) {
      release();
      take(o);
    }
    return *this;
  }
  ~IndexList() { release(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint32_t* data() { return cap_ > N ? heap_ : inline_; }
  const std::uint32_t* data() const { return cap_ > N ? heap_ : inline_; }
  std::uint32_t* begin() { return data(); }
  std::uint32_t* end() { return data() + size_; }
  const std::uint32_t* begin() const { return data(); }
  const std::uint32_t* end() const { return data() + size_; }
  std::uint32_t operator[](std::size_t i) const { return data()[i]; }
  std::uint32_t& operator[](std::size_t i) { return data()[i]; }
  std::uint32_t front() const { return data()[0]; }
  std::uint32_t back() const { return data()[size_ - 1]; }

  void push_back(std::uint32_t v) {
    if (size_ == cap_) reserve(2 * static_cast<std::size_t>(cap_));
    data()[size_++] = v;
  }
  void clear() { size_ = 0; }
  // Removes the element at it, keeping the order of the rest.
  std::uint32_t* erase(std::uint32_t* it) {
    std::uint32_t* e = end();
    for (std::uint32_t* p = it; p + 1 < e; ++p) *p = p[1];
    --size_;
    return it;
  }
  void reserve(std::size_t n) {
    if (n <= cap_) return;
    std::uint32_t* grown = new std::uint32_t[n];
    std::copy(begin(), end(), grown);
    release();
    heap_ = grown;
    cap_ = static_cast<std::uint32_t>(n);
  }
  operator std::vector<std::uint32_t>() const { return std::vector<std::uint32_t>(begin(), end()); }
  bool operator==(const std::vector<std::uint32_t>& o) const { return std::equal(begin(), end(), o.begin(), o.end()); }

 private:
  void assign(const std::uint32_t* b, const std::uint32_t* e) {
    reserve(static_cast<std::size_t>(e - b));
    std::copy(b, e, data());
    size_ = static_cast<std::uint32_t>(e - b);
  }
  void release() {
    if (cap_ > N) delete[] heap_;
    cap_ = N;
  }
  void take(IndexList& o) {
    size_ = o.size_;
    cap_ = o.cap_;
    if (o.cap_ > N) heap_ = o.heap_;
    else std::copy(o.inline_, o.inline_ + o.size_, inline_);
    o.size_ = 0;
    o.cap_ = N;
  }
  std::uint32_t size_ = 0;
  std::uint32_t cap_ = N;
  union {
    std::uint32_t inline_[N];
    std::uint32_t* heap_;
  };
};

struct VertexPosition {
  IndexList<2> vertices;
  IndexList<7> triangles;  // the fan
  Vec3 point;
  bool removed = false;
};

class MeshStructure {
 public:
  static MeshStructure from_mesh(const Mesh& mesh);
  // The same structure, taking over the mesh's lists instead of copying them.
  static MeshStructure from_mesh(Mesh&& mesh);
  Mesh get_mesh();
  // The mesh get_mesh gives, taking the structure's lists instead of copying
  // them and without rebuilding the fans of a structure that is dropped.
  Mesh take_mesh() &&;
  double weld_distance() const;
  std::vector<std::array<Vec3, 3>> get_triangles() const;
  std::optional<Vec3> normal_from_tri(std::uint32_t t) const;
  OrderedListMap edge_incidence() const;

  void delete_triangle(std::uint32_t t);
  void add_triangle_to_positions(std::uint32_t t);
  void remove_triangle_from_positions(std::uint32_t t);
  void drop_degenerate_triangles();
  std::uint32_t push_vertex(const Vec3& point, bool has_material, std::uint32_t material,
                            const std::optional<Vec3>& normal, const std::optional<Uv>& uv);
  bool can_replace(std::uint32_t a, std::uint32_t b) const;
  void map_vertices_to_positions();
  void map_vertex(Vec3 point, std::uint32_t v);

  // Queries and local edits.
  void adjacent_triangles_into(std::uint32_t a, std::uint32_t b, std::vector<std::uint32_t>& out) const;
  void connected_positions_into(std::uint32_t p, std::vector<std::uint32_t>& out) const;
  std::optional<std::uint32_t> vertex_index_of_triangle_at_position(std::uint32_t t, std::uint32_t p) const;
  bool is_position_complete(std::uint32_t p) const;
  std::vector<std::uint32_t> split_triangle_edge(std::uint32_t t, std::uint32_t a, std::uint32_t b,
                                                 const std::vector<std::uint32_t>& candidates);
  bool force_collapse_positions(std::uint32_t keep, std::uint32_t remove);

  bool is_deleted(std::uint32_t t) const {
    std::size_t w = t / 64;
    return w < deleted.size() && ((deleted[w] >> (t % 64)) & 1u);
  }
  std::uint32_t corner_position(std::uint32_t t, int corner) const { return vertex_to_position[triangles[t][corner]]; }
  std::size_t live_triangle_count() const { return triangles.size() - static_cast<std::size_t>(deleted_count); }

  // Fields, in the order the record lists them.
  std::vector<Vec3> vertex_points;
  std::vector<json::Value> mats;
  std::vector<VertexPosition> positions;
  std::vector<Tri> triangles;
  std::vector<std::uint64_t> deleted;
  std::uint64_t deleted_count = 0;
  std::vector<std::uint32_t> vertex_to_position;
  PointGrid grid;
  std::optional<std::vector<std::uint32_t>> materials;
  std::optional<std::vector<Vec3>> normals;
  std::optional<std::vector<Uv>> uvs;
  Aabb aabb;
  std::uint64_t total_deleted = 0;
  double mean_longest_edge = 0.0;
  bool geometric = true;

 private:
  // The box and the mean longest edge, which the weld distance follows.
  void measure();
  // Drops the deleted triangles and the vertices no triangle uses, renumbered in order.
  void compact();
};

}  // namespace meshops
