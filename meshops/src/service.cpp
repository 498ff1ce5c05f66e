#include "meshops/service.h"

#include "meshops/boolean.h"
#include "meshops/classifier.h"
#include "meshops/structure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

namespace meshops {

std::vector<std::uint8_t> ResponseBody::into_bytes() const {
  if (is_json) return std::vector<std::uint8_t>(json.begin(), json.end());
  return wire::encode_meshes(meshes);
}

namespace {

// A point by the bits of its coordinates: the wire reads not-a-number and
// both zeros as +0, so equal points have equal bits.
struct PointBits {
  std::uint64_t x, y, z;
  auto operator<=>(const PointBits&) const = default;
};

PointBits bits_of(const Vec3& p) {
  PointBits b;
  std::memcpy(&b.x, &p.x, 8);
  std::memcpy(&b.y, &p.y, 8);
  std::memcpy(&b.z, &p.z, 8);
  return b;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xBF58476D1CE4E5B9ull;
}

// A triangle's corners or an edge's ends, in sorted order, so that the same
// points in any order (and winding) give the same key.
template <std::size_t N>
struct Key {
  std::array<PointBits, N> p;
  std::uint32_t triangle;
  std::uint64_t hash() const {
    std::uint64_t h = 0;
    for (const PointBits& b : p) h = mix(mix(mix(h, b.x), b.y), b.z);
    return h;
  }
};

// The largest group of equal keys among `keys`, when it has more than
// `limit` members: its size and its first triangle.
template <std::size_t N>
std::optional<std::pair<std::size_t, std::uint32_t>> crowd(std::vector<Key<N>>& keys, std::size_t limit) {
  // By hash first, which is cheap; only a run of equal hashes longer than the
  // limit is compared point by point.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> hashed(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) hashed[i] = {keys[i].hash(), static_cast<std::uint32_t>(i)};
  std::sort(hashed.begin(), hashed.end());
  std::optional<std::pair<std::size_t, std::uint32_t>> worst;
  for (std::size_t b = 0; b < hashed.size();) {
    std::size_t e = b + 1;
    while (e < hashed.size() && hashed[e].first == hashed[b].first) ++e;
    if (e - b > limit) {
      std::vector<Key<N>> run;
      run.reserve(e - b);
      for (std::size_t i = b; i < e; ++i) run.push_back(keys[hashed[i].second]);
      std::sort(run.begin(), run.end(), [](const Key<N>& x, const Key<N>& y) {
        return x.p != y.p ? x.p < y.p : x.triangle < y.triangle;
      });
      for (std::size_t i = 0; i < run.size();) {
        std::size_t j = i + 1;
        while (j < run.size() && run[j].p == run[i].p) ++j;
        if (j - i > limit && (!worst || j - i > worst->first)) worst = {{j - i, run[i].triangle}};
        i = j;
      }
    }
    b = e;
  }
  return worst;
}

std::string coordinate_fault(const Mesh& mesh, std::size_t m) {
  for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
    const Vec3& p = mesh.positions[v];
    for (double c : {p.x, p.y, p.z}) {
      if (!std::isfinite(c))
        return "mesh " + std::to_string(m) + " vertex " + std::to_string(v) + " has a coordinate that is not a finite number";
      if (std::fabs(c) > kMaxCoordinate)
        return "mesh " + std::to_string(m) + " vertex " + std::to_string(v) +
               " has a coordinate beyond 1e12, farther out than the engine works";
    }
  }
  return {};
}

Key<3> corner_key(const Mesh& mesh, std::size_t t) {
  const Tri& c = mesh.triangles[t];
  Key<3> k;
  for (int i = 0; i < 3; ++i) k.p[i] = bits_of(mesh.positions[c[i]]);
  std::sort(k.p.begin(), k.p.end());
  k.triangle = static_cast<std::uint32_t>(t);
  return k;
}

Key<2> edge_key_of(const Mesh& mesh, std::size_t t, int i) {
  const Tri& c = mesh.triangles[t];
  Key<2> k;
  k.p = {bits_of(mesh.positions[c[i]]), bits_of(mesh.positions[c[(i + 1) % 3]])};
  if (k.p[1] < k.p[0]) std::swap(k.p[0], k.p[1]);
  k.triangle = static_cast<std::uint32_t>(t);
  return k;
}

// Whether more than `limit` of the n keys key(i) may share a hash: keys are
// counted in buckets by their hash, and equal hashes share a bucket, so when
// no bucket holds more than the limit no run of equal hashes can be longer
// (and crowd would find nothing). A counter stops at the limit + 1.
template <class KeyOf>
bool may_crowd(std::size_t n, std::size_t limit, KeyOf&& key) {
  std::size_t buckets = 1024;
  while (buckets < 2 * n) buckets *= 2;
  std::vector<std::uint16_t> count(buckets, 0);
  const std::uint16_t over = static_cast<std::uint16_t>(limit + 1);
  bool crowded = false;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint16_t& c = count[key(i).hash() & (buckets - 1)];
    if (c < over && ++c == over) crowded = true;
  }
  return crowded;
}

std::string crowding_fault(const Mesh& mesh, std::size_t m) {
  static_assert(kMaxEdgeFan < 65535, "bucket counters are 16 bits");
  const std::size_t nt = mesh.triangles.size();
  if (nt <= kMaxTriangleCopies) return {};
  // Nearly every mesh has no crowding at all: the buckets show that without
  // sorting; only a mesh they cannot clear is sorted and its groups counted.
  if (may_crowd(nt, kMaxTriangleCopies, [&](std::size_t t) { return corner_key(mesh, t); })) {
    std::vector<Key<3>> corners(nt);
    for (std::size_t t = 0; t < nt; ++t) corners[t] = corner_key(mesh, t);
    if (auto w = crowd(corners, kMaxTriangleCopies))
      return "mesh " + std::to_string(m) + " holds " + std::to_string(w->first) + " copies of triangle " +
             std::to_string(w->second) + "; at most " + std::to_string(kMaxTriangleCopies) + " are accepted";
  }
  if (nt <= kMaxEdgeFan) return {};
  if (!may_crowd(3 * nt, kMaxEdgeFan, [&](std::size_t e) { return edge_key_of(mesh, e / 3, static_cast<int>(e % 3)); }))
    return {};
  std::vector<Key<2>> edges(3 * nt);
  for (std::size_t t = 0; t < nt; ++t)
    for (int i = 0; i < 3; ++i) edges[3 * t + i] = edge_key_of(mesh, t, i);
  if (auto w = crowd(edges, kMaxEdgeFan))
    return "mesh " + std::to_string(m) + " has " + std::to_string(w->first) + " triangles on one edge of triangle " +
           std::to_string(w->second) + "; at most " + std::to_string(kMaxEdgeFan) + " are accepted";
  return {};
}

}  // namespace

std::string validate_operands(const std::vector<Mesh>& operands) {
  for (std::size_t m = 0; m < operands.size(); ++m) {
    const Mesh& mesh = operands[m];
    const std::size_t v = mesh.positions.size();
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
      for (std::uint32_t i : mesh.triangles[t])
        if (i >= v)
          return "mesh " + std::to_string(m) + " triangle " + std::to_string(t) + " names vertex " +
                 std::to_string(i) + ", but the mesh has " + std::to_string(v) + " vertices";
  }
  for (std::size_t m = 0; m < operands.size(); ++m)
    if (std::string bad = coordinate_fault(operands[m], m); !bad.empty()) return bad;
  for (std::size_t m = 0; m < operands.size(); ++m)
    if (std::string bad = crowding_fault(operands[m], m); !bad.empty()) return bad;
  return {};
}

namespace {

// handle, free to take over the first operand's lists when `own_first` is set
// (the request is the caller's own and is dropped afterwards).
HandleResult handle_request(const wire::Request& request, Mesh* own_first) {
  HandleResult r;
  const json::Value& header = request.header;
  boolean::BooleanOptions options;
  if (const json::Value* ph = header.find("ph"); ph && ph->is_string()) {
    if (ph->as_string() == "implicit") options.ph = boolean::kPhImplicit;
    else if (ph->as_string() == "polygon") options.ph = boolean::kPhPolygon;
  }
  std::string op;
  if (const json::Value* o = header.find("op"); o && o->is_string()) op = o->as_string();

  if (op == "union" || op == "subtract" || op == "intersect") {
    if (std::string bad = validate_operands(request.operands); !bad.empty()) {
      r.error = bad;
      return r;
    }
    for (std::size_t m = 0; m < request.operands.size(); ++m)
      if (request.operands[m].positions.size() > kEdgeMask) {
        r.error = "mesh " + std::to_string(m) + " has " + std::to_string(request.operands[m].positions.size()) +
                  " vertices, more than the " + std::to_string(kEdgeMask) + " that can be combined";
        return r;
      }
    std::optional<Mesh> result = op == "union"      ? boolean::union_n(request.operands, options)
                                 : op == "subtract" ? boolean::subtract_n(request.operands, options)
                                                    : boolean::intersect_n(request.operands, options);
    // No operands: the empty mesh, whatever the operation.
    r.ok = true;
    r.body.meshes.push_back(result ? std::move(*result) : Mesh{});
    return r;
  }
  if (op == "classify") {
    if (request.operands.empty()) {
      r.error = "classify needs a mesh";
      return r;
    }
    if (std::string bad = validate_operands(request.operands); !bad.empty()) {
      r.error = bad;
      return r;
    }
    const Mesh& mesh = request.operands.front();
    if (mesh.positions.size() > kEdgeMask) {
      r.error = "mesh 0 has " + std::to_string(mesh.positions.size()) + " vertices, more than the " +
                std::to_string(kEdgeMask) + " that can be classified";
      return r;
    }
    bool dsi = true;
    if (const json::Value* d = header.find("dsi"); d && d->is_bool()) dsi = d->as_bool();
    MeshStructure s = own_first ? MeshStructure::from_mesh(std::move(*own_first)) : MeshStructure::from_mesh(mesh);
    MeshClassification c = classify_mesh(s, dsi);
    r.ok = true;
    r.body.is_json = true;
    r.body.json = json::to_text(c.to_json());
    return r;
  }
  r.error = "unknown mesh operation '" + op + "'";
  return r;
}

}  // namespace

HandleResult handle(const wire::Request& request) { return handle_request(request, nullptr); }

namespace {

ServiceResult run_request(const std::uint8_t* data, std::size_t size) {
  ServiceResult out;
  static const std::uint8_t kNothing = 0;
  wire::DecodedRequest dr = wire::decode_request(data ? data : &kNothing, data ? size : 0);
  if (dr.error) {
    out.error = dr.error->text();
    return out;
  }
  // The decoded request is dropped after this call, so its first mesh can
  // become the classified structure without a copy.
  HandleResult hr =
      handle_request(dr.request, dr.request.operands.empty() ? nullptr : &dr.request.operands.front());
  if (!hr.ok) {
    out.error = hr.error;
    return out;
  }
  out.ok = true;
  out.bytes = hr.body.into_bytes();
  return out;
}

}  // namespace

ServiceResult handle_bytes(const std::uint8_t* data, std::size_t size) {
#if defined(__cpp_exceptions)
  // Everything the request built has been released when the failed
  // allocation reaches this point; the caller gets a one-line answer.
  try {
    return run_request(data, size);
  } catch (const std::bad_alloc&) {
    ServiceResult out;
    out.error = kOutOfMemory;
    return out;
  }
#else
  return run_request(data, size);
#endif
}

#if defined(__cpp_exceptions)
namespace {

std::string stopped_text(job::Reason reason, const job::Job& j) {
  switch (reason) {
    case job::Reason::time: {
      const long long ms = static_cast<long long>(j.time().count());
      return "the mesh request took longer than its time limit of " +
             (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
    }
    case job::Reason::memory: {
      const std::uint64_t b = j.budget();
      return "the mesh request needs more working memory than its limit of " +
             (b >= (1u << 20) ? std::to_string(b >> 20) + " MiB" : std::to_string(b) + " bytes");
    }
    case job::Reason::cancelled: return "the mesh request was cancelled";
  }
  return "the mesh request was stopped";
}

}  // namespace
#endif

ServiceResult handle_bytes(const std::uint8_t* data, std::size_t size, const job::Limits& limits) {
  job::Job j(limits, size);
  job::Scope scope(&j);
#if defined(__cpp_exceptions)
  try {
    // A request cancelled before it began does no work at all.
    j.check();
    return handle_bytes(data, size);
  } catch (const job::Stopped& stop) {
    ServiceResult out;
    out.error = stopped_text(stop.reason(), j);
    return out;
  }
#else
  return handle_bytes(data, size);
#endif
}

}  // namespace meshops
