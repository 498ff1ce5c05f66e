// The weld grid and the hash of the engine's integer-keyed maps and sets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "meshops/vec3.h"

namespace meshops {

class IntHasher {
 public:
  void write(std::uint64_t v) {
    std::uint64_t z = state_ + v + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    state_ = z ^ (z >> 31);
  }
  std::uint64_t finish() const { return state_; }

 private:
  std::uint64_t state_ = 0;
};

using Triple = std::array<std::uint32_t, 3>;

struct IntHash {
  std::size_t operator()(std::uint32_t v) const { IntHasher h; h.write(v); return static_cast<std::size_t>(h.finish()); }
  std::size_t operator()(std::uint64_t v) const { IntHasher h; h.write(v); return static_cast<std::size_t>(h.finish()); }
  std::size_t operator()(const Triple& t) const {
    IntHasher h;
    h.write(t[0]);
    h.write(t[1]);
    h.write(t[2]);
    return static_cast<std::size_t>(h.finish());
  }
};

// Open-addressing hash map for integer keys (linear probing, power-of-two
// capacity, backward-shift deletion). Maps and sets are used for lookups
// only; every traversal that shapes a result follows insertion order kept
// elsewhere, so the table's layout never shows in a result.
template <class K, class V>
class IntMap {
  // Key, value and the used flag side by side: one cache line per probe.
  struct Entry {
    K key{};
    V value{};
    bool used = false;
  };

 public:
  IntMap() = default;

  V* find(const K& key) {
    if (size_ == 0) return nullptr;
    for (std::size_t i = index(key);; i = (i + 1) & mask_) {
      Entry& e = table_[i];
      if (!e.used) return nullptr;
      if (e.key == key) return &e.value;
    }
  }
  const V* find(const K& key) const { return const_cast<IntMap*>(this)->find(key); }
  // Asks the cache for the first slot a find or insert of key reads; no effect on contents.
  void prefetch(const K& key) const {
#if defined(__GNUC__) && !defined(MESHOPS_SERIAL)
    if (!table_.empty()) __builtin_prefetch(&table_[index(key)]);
#else
    (void)key;
#endif
  }
  bool contains(const K& key) const { return find(key) != nullptr; }

  // Inserts key with value when absent; returns the stored value and whether it was inserted.
  std::pair<V*, bool> insert(const K& key, V value) {
    if ((size_ + 1) * 2 > table_.size()) grow();
    std::size_t i = index(key);
    for (; table_[i].used; i = (i + 1) & mask_)
      if (table_[i].key == key) return {&table_[i].value, false};
    Entry& e = table_[i];
    e.used = true;
    e.key = key;
    e.value = std::move(value);
    ++size_;
    return {&e.value, true};
  }
  V& operator[](const K& key) { return *insert(key, V{}).first; }

  bool erase(const K& key) {
    if (size_ == 0) return false;
    std::size_t i = index(key);
    for (;; i = (i + 1) & mask_) {
      if (!table_[i].used) return false;
      if (table_[i].key == key) break;
    }
    // Shift later entries of the probe run back so that lookups stay correct.
    std::size_t hole = i;
    for (std::size_t j = (i + 1) & mask_; table_[j].used; j = (j + 1) & mask_) {
      std::size_t home = index(table_[j].key);
      if (((j - home) & mask_) >= ((j - hole) & mask_)) {
        table_[hole] = std::move(table_[j]);
        hole = j;
      }
    }
    table_[hole] = Entry{};
    --size_;
    return true;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Makes room for n entries without growing again.
  void reserve(std::size_t n) {
    std::size_t cap = table_.empty() ? 16 : table_.size();
    while (cap < 2 * n) cap *= 2;
    if (cap > table_.size()) rehash(cap);
  }

 private:
  std::size_t index(const K& key) const { return IntHash{}(key) & mask_; }
  void grow() { rehash(table_.empty() ? 16 : table_.size() * 2); }
  void rehash(std::size_t cap) {
    std::vector<Entry> old(cap);
    old.swap(table_);
    mask_ = cap - 1;
    size_ = 0;
    for (Entry& e : old)
      if (e.used) insert(e.key, std::move(e.value));
  }
  std::vector<Entry> table_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

template <class K>
class IntSet {
 public:
  // True when the key was not yet in the set.
  bool insert(const K& key) { return map_.insert(key, 0).second; }
  bool contains(const K& key) const { return map_.contains(key); }
  std::size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  void reserve(std::size_t n) { map_.reserve(n); }

 private:
  IntMap<K, std::uint8_t> map_;
};

// Cell index along one axis: scaled coordinate rounded to nearest, halves up.
double grid_cell_index(double c, double inv_cell);
// 31-bit key of the cell (kx, ky, kz).
std::uint32_t grid_cell_key(double kx, double ky, double kz);

class PointGrid {
 public:
  explicit PointGrid(double radius = 1e-15);
  std::optional<std::uint32_t> get(const Vec3& p) const;
  void put(const Vec3& p, std::uint32_t payload);
  // get(p), and when it finds nothing, put(p, payload): the point's cells are
  // worked out once for both.
  std::optional<std::uint32_t> get_or_put(const Vec3& p, std::uint32_t payload);
  void remove(const Vec3& p, std::uint32_t payload);
  // Asks the cache for the memory that get and put of p read first, so that a
  // caller working through many points can ask a few points ahead. Changes
  // nothing; a no-op in the serial build.
  void prefetch(const Vec3& p) const;
  double radius_sq() const { return radius_sq_; }
  void reserve(std::size_t points) {
    entries_.reserve(points);
    cells_.reserve(points);
    cell_slots_.reserve(points);
    if (occupied_.empty()) size_filter(points);
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // All stored points live in one pool; each cell chains its entries in
  // insertion order, so a cell costs no allocation of its own.
  struct Entry {
    Vec3 point;
    std::uint32_t payload;
    std::uint32_t next;
  };
  struct Cell {
    std::uint32_t head = kNone;
    std::uint32_t tail = kNone;
  };
  std::uint32_t key_of(const Vec3& p) const;
  std::optional<std::uint32_t> find_in_cells(const Vec3& p, const std::uint32_t (&mixed)[3][2]) const;
  void put_in_cell(std::uint32_t key, const Vec3& p, std::uint32_t payload);
  std::vector<Entry> entries_;
  std::vector<Cell> cells_;
  IntMap<std::uint32_t, std::uint32_t> cell_slots_;
  // One bit per group of cell keys that holds a stored cell: most of the
  // eight cells a lookup visits are empty, and this answers them without a
  // trip to the hash table. It only filters; the table decides.
  std::vector<std::uint64_t> occupied_;
  std::uint32_t occupied_mask_ = 0;
  void size_filter(std::size_t points);
  double inv_cell_;
  double radius_sq_;
};

}  // namespace meshops
