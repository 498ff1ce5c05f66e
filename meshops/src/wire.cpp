/*
 * Converts between mesh and request structures and a little-endian byte frame. Decoding checks
 * magic, version and length first, then walks the mesh records with one running offset that never
 * passes the end of the buffer, and the first problem ends it with a WireError. A request is a
 * JSON header followed by a complete mesh list frame, so decode_request hands its tail to
 * decode_meshes and encode_request appends the output of encode_meshes. The encoders write fields
 * in exactly the order the decoders read them, so both sides have to change together.
 */
#include "meshops/wire.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace meshops::wire {

// decode_meshes fills the triangle array through a plain u32 pointer, three values per triangle.
// Padding inside Tri would shift each index after the first triangle.
static_assert(sizeof(Tri) == 12, "triangles are decoded as packed index triples");

// The version number and the parser message are read only for the kinds that carry them. The
// return after the switch serves a kind value outside the enumerators.
std::string WireError::text() const {
  switch (kind) {
    case WireErrorKind::NotAFrame: return "not a mesh wire buffer";
    case WireErrorKind::UnsupportedVersion: return "unsupported mesh wire version " + std::to_string(version);
    case WireErrorKind::Truncated: return "mesh wire buffer ends mid-array";
    case WireErrorKind::InvalidJson: return "material table is not valid JSON: " + json_error;
  }
  return "mesh wire buffer ends mid-array";
}

namespace {

// Built from single bytes, so neither the alignment of p nor the byte order of the host matters:
// bytes 01 02 00 00 give 513. Each byte is widened to unsigned before the shift, because shifting
// a promoted int by 24 could reach its sign bit.
std::uint32_t load_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t load_u64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(load_u32(p)) | (static_cast<std::uint64_t>(load_u32(p + 4)) << 32);
}

double load_f64(const std::uint8_t* p) {
  std::uint64_t bits = load_u64(p);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

float load_f32(const std::uint8_t* p) {
  std::uint32_t bits = load_u32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// n little-endian u32 values from src into out.
void copy_u32s(const std::uint8_t* src, std::size_t n, std::uint32_t* out) {
  // The wire order equals memory order on a little-endian host, so one block copy does; other
  // hosts assemble each value from its bytes.
  if constexpr (std::endian::native == std::endian::little) {
    // An empty vector may hand over a null pointer, and memcpy must not get one even for zero
    // bytes.
    if (n) std::memcpy(out, src, 4 * n);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = load_u32(src + 4 * i);
  }
}

// Sets the kind alone; callers add the version or the parser message where the kind needs it.
WireError err(WireErrorKind k) {
  WireError e;
  e.kind = k;
  return e;
}

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_f64(std::vector<std::uint8_t>& out, double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  put_u64(out, bits);
}

void put_f32(std::vector<std::uint8_t>& out, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  put_u32(out, bits);
}

// Applied to positions only; normals and uvs are decoded unchanged. Infinities pass through.
double clean_coordinate(double c) {
  // NaN and both zeros become +0.0 so that welding and hashing see one value.
  if (std::isnan(c) || c == 0.0) return 0.0;
  return c;
}

// Both frames open with magic, version and one 32-bit count or length: 12 bytes.
std::optional<WireError> check_frame_start(const std::uint8_t* data, std::size_t n, std::uint32_t magic) {
  // Each length test stands before the load that depends on it. The magic is judged as soon as
  // four bytes exist, so six bytes with a foreign magic report NotAFrame, while six bytes with the
  // right one report Truncated.
  if (n < 4) return err(WireErrorKind::Truncated);
  if (load_u32(data) != magic) return err(WireErrorKind::NotAFrame);
  if (n < 8) return err(WireErrorKind::Truncated);
  std::uint32_t version = load_u32(data + 4);
  if (version != kVersion) {
    WireError e = err(WireErrorKind::UnsupportedVersion);
    e.version = version;
    return e;
  }
  if (n < 12) return err(WireErrorKind::Truncated);
  return std::nullopt;
}

}  // namespace

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The position is tested first, since length_ - pos_ would wrap to a huge value if pos_ were past
// the end.
bool Reader::fits(std::uint64_t n, std::uint64_t width) const {
  std::uint64_t size = n * width;  // n < 2^34 and width <= 8, so no overflow
  return pos_ <= length_ && size <= static_cast<std::uint64_t>(length_ - pos_);
}

// A failed read leaves both out and the position untouched; a successful one replaces the contents
// of out and moves past the n values. The float and double readers keep the same rule.
bool Reader::u32s(std::uint64_t n, std::vector<std::uint32_t>& out) {
  if (!fits(n, 4)) return false;
  out.resize(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = load_u32(data_ + pos_ + 4 * i);
  pos_ += static_cast<std::size_t>(n * 4);
  return true;
}

bool Reader::f32s(std::uint64_t n, std::vector<float>& out) {
  if (!fits(n, 4)) return false;
  out.resize(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint32_t bits = load_u32(data_ + pos_ + 4 * i);
    std::memcpy(&out[i], &bits, 4);
  }
  pos_ += static_cast<std::size_t>(n * 4);
  return true;
}

bool Reader::f64s(std::uint64_t n, std::vector<double>& out) {
  if (!fits(n, 8)) return false;
  out.resize(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint64_t bits = load_u64(data_ + pos_ + 8 * i);
    std::memcpy(&out[i], &bits, 8);
  }
  pos_ += static_cast<std::size_t>(n * 8);
  return true;
}

// On any error the meshes decoded so far are dropped, so a result holds either an error or the
// complete list. Bytes after the last record are ignored.
DecodedMeshes decode_meshes(const std::uint8_t* data, std::size_t n) {
  DecodedMeshes r;
  if (auto e = check_frame_start(data, n, kMeshListMagic)) {
    r.error = *e;
    return r;
  }
  std::uint32_t count = load_u32(data + 8);
  if (count == 0) return r;
  // Every record takes at least 16 bytes: never reserve beyond what the bytes can hold.
  std::size_t room = (n - 12) / 16;
  // A count of four billion in a 44-byte buffer reserves room for (44 - 12) / 16 = 2 meshes.
  r.meshes.reserve(count < room ? count : room);

  std::size_t pos = 12;
  for (std::uint32_t m = 0; m < count; ++m) {
    // pos starts at 12, which the frame check guarantees to exist, and grows only after a length
    // check, so n - pos cannot wrap.
    if (n - pos < 16) { r.error = err(WireErrorKind::Truncated); r.meshes.clear(); return r; }
    std::uint32_t flags = load_u32(data + pos);
    // The 32-bit counts are held in 64 bits so that the byte totals below cannot overflow: the
    // largest is 12 * T + 48 * V, under 2^38.
    std::uint64_t V = load_u32(data + pos + 4);
    std::uint64_t T = load_u32(data + pos + 8);
    std::uint64_t L = load_u32(data + pos + 12);
    pos += 16;
    if (L > n - pos) { r.error = err(WireErrorKind::Truncated); r.meshes.clear(); return r; }
    std::size_t table_at = pos;
    // Every array of the record is checked against the bytes present before
    // anything is allocated, then decoded straight into the mesh's own arrays.
    std::size_t at = pos + static_cast<std::size_t>(L);
    // One triangle and three vertices with materials (flag 1) need 12 + 72 + 12 = 96 bytes.
    std::uint64_t need = 12 * T + 24 * V;
    if (flags & 1u) need += 4 * V;
    if (flags & 2u) need += 12 * V;
    if (flags & 4u) need += 8 * V;
    bool ok = need <= static_cast<std::uint64_t>(n - at);
    Mesh mesh;
    if (ok) {
      const std::uint8_t* src = data + at;
      mesh.triangles.resize(static_cast<std::size_t>(T));
      copy_u32s(src, static_cast<std::size_t>(3 * T), reinterpret_cast<std::uint32_t*>(mesh.triangles.data()));
      src += 12 * T;
      mesh.positions.resize(static_cast<std::size_t>(V));
      for (std::size_t v = 0; v < mesh.positions.size(); ++v, src += 24)
        mesh.positions[v] = {clean_coordinate(load_f64(src)), clean_coordinate(load_f64(src + 8)),
                             clean_coordinate(load_f64(src + 16))};
      if (flags & 1u) {
        // A set flag makes the list present even when V is 0, so presence survives a round trip.
        mesh.materials.emplace(static_cast<std::size_t>(V));
        copy_u32s(src, static_cast<std::size_t>(V), mesh.materials->data());
        src += 4 * V;
      }
      if (flags & 2u) {
        mesh.normals.emplace(static_cast<std::size_t>(V));
        for (Vec3& nv : *mesh.normals) {
          nv = {static_cast<double>(load_f32(src)), static_cast<double>(load_f32(src + 4)),
                static_cast<double>(load_f32(src + 8))};
          src += 12;
        }
      }
      if (flags & 4u) {
        mesh.uvs.emplace(static_cast<std::size_t>(V));
        for (Uv& uv : *mesh.uvs) {
          uv = {load_f32(src), load_f32(src + 4)};
          src += 8;
        }
      }
      at = static_cast<std::size_t>(src - data);
    }
    if (!ok) { r.error = err(WireErrorKind::Truncated); r.meshes.clear(); return r; }
    // The table is parsed after the arrays have passed their length check, so a record that is
    // both short and malformed reports Truncated. A length of 0 skips the parser and leaves the
    // mesh without entries.
    if (L > 0) {
      json::ParseResult pr =
          json::parse(std::string_view(reinterpret_cast<const char*>(data + table_at), static_cast<std::size_t>(L)));
      if (!pr.ok) {
        WireError e = err(WireErrorKind::InvalidJson);
        e.json_error = pr.error;
        r.error = e;
        r.meshes.clear();
        return r;
      }
      // A table that is a single JSON value instead of an array becomes a table of one entry.
      if (pr.value.is_array()) mesh.mats = std::move(pr.value.items());
      else mesh.mats.push_back(std::move(pr.value));
    }
    pos = at;
    r.meshes.push_back(std::move(mesh));
  }
  return r;
}

// The header has to parse before the operands are looked at. n - 12 cannot wrap, because the frame
// check has established at least 12 bytes.
DecodedRequest decode_request(const std::uint8_t* data, std::size_t n) {
  DecodedRequest r;
  if (auto e = check_frame_start(data, n, kRequestMagic)) {
    r.error = *e;
    return r;
  }
  std::uint64_t H = load_u32(data + 8);
  if (H > n - 12) { r.error = err(WireErrorKind::Truncated); return r; }
  json::ParseResult pr =
      json::parse(std::string_view(reinterpret_cast<const char*>(data + 12), static_cast<std::size_t>(H)));
  if (!pr.ok) {
    WireError e = err(WireErrorKind::InvalidJson);
    e.json_error = pr.error;
    r.error = e;
    return r;
  }
  r.request.header = std::move(pr.value);
  std::size_t at = 12 + static_cast<std::size_t>(H);
  // The rest is a frame of its own with its own magic and version, so offsets inside it count from
  // its first byte.
  DecodedMeshes dm = decode_meshes(data + at, n - at);
  if (dm.error) {
    r.error = dm.error;
    return r;
  }
  r.request.operands = std::move(dm.meshes);
  return r;
}

// The optional lists are written without a length of their own. Each must hold one entry per
// position, because the decoder reads as many as there are vertices. Normals are narrowed to float
// here, so they can lose precision, while positions keep all their bits.
std::vector<std::uint8_t> encode_meshes(const std::vector<Mesh>& meshes) {
  std::vector<std::uint8_t> out;
  put_u32(out, kMeshListMagic);
  put_u32(out, kVersion);
  put_u32(out, static_cast<std::uint32_t>(meshes.size()));
  for (const Mesh& m : meshes) {
    std::uint32_t flags = (m.materials ? 1u : 0u) | (m.normals ? 2u : 0u) | (m.uvs ? 4u : 0u);
    // The table is written as an array even when empty, so a mesh with nothing in it takes 16
    // bytes of counts plus 2 for the brackets.
    std::string table = "[";
    for (std::size_t i = 0; i < m.mats.size(); ++i) {
      if (i) table.push_back(',');
      json::write(m.mats[i], table);
    }
    table.push_back(']');
    put_u32(out, flags);
    put_u32(out, static_cast<std::uint32_t>(m.positions.size()));
    put_u32(out, static_cast<std::uint32_t>(m.triangles.size()));
    put_u32(out, static_cast<std::uint32_t>(table.size()));
    out.insert(out.end(), table.begin(), table.end());
    for (const Tri& t : m.triangles)
      for (std::uint32_t i : t) put_u32(out, i);
    for (const Vec3& p : m.positions) {
      put_f64(out, p.x);
      put_f64(out, p.y);
      put_f64(out, p.z);
    }
    if (m.materials)
      for (std::uint32_t i : *m.materials) put_u32(out, i);
    if (m.normals)
      for (const Vec3& v : *m.normals) {
        put_f32(out, static_cast<float>(v.x));
        put_f32(out, static_cast<float>(v.y));
        put_f32(out, static_cast<float>(v.z));
      }
    if (m.uvs)
      for (const Uv& uv : *m.uvs) {
        put_f32(out, uv.u);
        put_f32(out, uv.v);
      }
  }
  return out;
}

// The header text is copied as it stands, without a check that it is JSON; a bad one shows up only
// in decode_request.
std::vector<std::uint8_t> encode_request(const std::string& header, const std::vector<Mesh>& operands) {
  std::vector<std::uint8_t> out;
  put_u32(out, kRequestMagic);
  put_u32(out, kVersion);
  put_u32(out, static_cast<std::uint32_t>(header.size()));
  out.insert(out.end(), header.begin(), header.end());
  std::vector<std::uint8_t> list = encode_meshes(operands);
  out.insert(out.end(), list.begin(), list.end());
  return out;
}

}  // namespace meshops::wire
