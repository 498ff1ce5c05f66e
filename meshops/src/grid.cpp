#include "meshops/grid.h"

#include <cmath>
#include <cstdint>

namespace meshops {

double grid_cell_index(double c, double inv_cell) {
  double s = c * inv_cell;
  double f = std::floor(s);
  return (s - f >= 0.5) ? f + 1.0 : f;
}

namespace {
std::uint32_t reduce(double k) {
  if (!std::isfinite(k)) return 0;
  // A whole number within the 64-bit range converts exactly, and its low 32
  // bits in two's complement are the remainder below; fmod is far slower
  // (a library routine in the WebAssembly build) and a lookup needs six.
  if (k > -9.2e18 && k < 9.2e18 && k == std::floor(k))
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(k)));
  // k is a whole number; its low 32 bits in two's complement.
  double r = std::fmod(k, 4294967296.0);
  if (r < 0) r += 4294967296.0;
  return static_cast<std::uint32_t>(r);
}

// reduce for a k known to be a whole number unless it is not finite, as every
// cell index and neighbour of a lookup is (floor, then plus or minus one):
// the test for a fraction is left out, the answer is reduce's.
inline std::uint32_t reduce_whole(double k) {
  if (k > -9.2e18 && k < 9.2e18)
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(k)));
  return reduce(k);
}

constexpr std::uint32_t kMixX = 0x8DA6B343u, kMixY = 0xD8163841u, kMixZ = 0xCB1AB31Fu;

// The cell of p along each axis and the nearer neighbouring cell, each already
// multiplied by its axis's mix: the XOR of one entry per axis is the
// grid_cell_key of that combination, so the eight keys of a lookup cost six
// multiplications instead of twenty-four. Shared by get and prefetch, which
// must visit the same cells.
inline void mix_cells(const Vec3& p, double inv_cell, std::uint32_t (&mixed)[3][2]) {
  const double s[3] = {p.x * inv_cell, p.y * inv_cell, p.z * inv_cell};
  const std::uint32_t mix[3] = {kMixX, kMixY, kMixZ};
  for (int a = 0; a < 3; ++a) {
    double f = std::floor(s[a]);
    double k = (s[a] - f >= 0.5) ? f + 1.0 : f;
    double nb = (s[a] >= k) ? k + 1.0 : k - 1.0;
    mixed[a][0] = reduce_whole(k) * mix[a];
    mixed[a][1] = reduce_whole(nb) * mix[a];
  }
}

// The key of the point's own cell (the first of the two along each axis):
// key_of(p), from the cells mix_cells worked out.
inline std::uint32_t own_cell_key(const std::uint32_t (&mixed)[3][2]) {
  return (mixed[0][0] ^ mixed[1][0] ^ mixed[2][0]) & 0x7FFFFFFFu;
}
}  // namespace

std::uint32_t grid_cell_key(double kx, double ky, double kz) {
  std::uint32_t x = reduce(kx) * kMixX;
  std::uint32_t y = reduce(ky) * kMixY;
  std::uint32_t z = reduce(kz) * kMixZ;
  return (x ^ y ^ z) & 0x7FFFFFFFu;
}

void PointGrid::size_filter(std::size_t points) {
  // About 16 bits per stored point, between 4 Kbit and 16 Mbit.
  std::size_t bits = 1u << 12;
  while (bits < 16 * points && bits < (1u << 24)) bits *= 2;
  occupied_.assign(bits / 64, 0);
  occupied_mask_ = static_cast<std::uint32_t>(bits - 1);
}

PointGrid::PointGrid(double radius) : inv_cell_(1.0 / (2.0 * radius)), radius_sq_(radius * radius) {}

std::uint32_t PointGrid::key_of(const Vec3& p) const {
  return grid_cell_key(grid_cell_index(p.x, inv_cell_), grid_cell_index(p.y, inv_cell_),
                       grid_cell_index(p.z, inv_cell_));
}

void PointGrid::prefetch(const Vec3& p) const {
#if defined(__GNUC__) && !defined(MESHOPS_SERIAL)
  if (occupied_.empty()) return;
  std::uint32_t mixed[3][2];
  mix_cells(p, inv_cell_, mixed);
  for (std::uint32_t x : mixed[0])
    for (std::uint32_t y : mixed[1])
      for (std::uint32_t z : mixed[2]) {
        std::uint32_t bit = ((x ^ y ^ z) & 0x7FFFFFFFu) & occupied_mask_;
        __builtin_prefetch(&occupied_[bit >> 6]);
      }
  // The point's own cell: where put files it.
  cell_slots_.prefetch(own_cell_key(mixed));
#else
  (void)p;
#endif
}

std::optional<std::uint32_t> PointGrid::get(const Vec3& p) const {
  if (occupied_.empty()) return std::nullopt;
  std::uint32_t mixed[3][2];
  mix_cells(p, inv_cell_, mixed);
  return find_in_cells(p, mixed);
}

std::optional<std::uint32_t> PointGrid::get_or_put(const Vec3& p, std::uint32_t payload) {
  std::uint32_t mixed[3][2];
  mix_cells(p, inv_cell_, mixed);
  if (!occupied_.empty())
    if (std::optional<std::uint32_t> q = find_in_cells(p, mixed)) return q;
  put_in_cell(own_cell_key(mixed), p, payload);
  return std::nullopt;
}

std::optional<std::uint32_t> PointGrid::find_in_cells(const Vec3& p, const std::uint32_t (&mixed)[3][2]) const {
  for (std::uint32_t x : mixed[0])
    for (std::uint32_t y : mixed[1])
      for (std::uint32_t z : mixed[2]) {
        std::uint32_t key = (x ^ y ^ z) & 0x7FFFFFFFu;
        std::uint32_t bit = key & occupied_mask_;
        if (!((occupied_[bit >> 6] >> (bit & 63)) & 1u)) continue;
        const std::uint32_t* slot = cell_slots_.find(key);
        if (!slot) continue;
        for (std::uint32_t e = cells_[*slot].head; e != kNone; e = entries_[e].next) {
          const Entry& en = entries_[e];
          if ((p - en.point).length_sq() < radius_sq_) return en.payload;
        }
      }
  return std::nullopt;
}

void PointGrid::put(const Vec3& p, std::uint32_t payload) { put_in_cell(key_of(p), p, payload); }

void PointGrid::put_in_cell(std::uint32_t key, const Vec3& p, std::uint32_t payload) {
  if (occupied_.empty()) size_filter(1024);
  std::uint32_t bit = key & occupied_mask_;
  occupied_[bit >> 6] |= 1ull << (bit & 63);
  auto [slot, inserted] = cell_slots_.insert(key, static_cast<std::uint32_t>(cells_.size()));
  if (inserted) cells_.emplace_back();
  std::uint32_t e = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back({p, payload, kNone});
  Cell& c = cells_[*slot];
  if (c.tail == kNone) c.head = e;
  else entries_[c.tail].next = e;
  c.tail = e;
}

void PointGrid::remove(const Vec3& p, std::uint32_t payload) {
  const std::uint32_t* slot = cell_slots_.find(key_of(p));
  if (!slot) return;
  // Unlink the first entry with the payload; the rest keep their order.
  Cell& c = cells_[*slot];
  std::uint32_t prev = kNone;
  for (std::uint32_t e = c.head; e != kNone; prev = e, e = entries_[e].next) {
    if (entries_[e].payload != payload) continue;
    std::uint32_t next = entries_[e].next;
    if (prev == kNone) c.head = next;
    else entries_[prev].next = next;
    if (c.tail == e) c.tail = prev;
    return;
  }
}

}  // namespace meshops
