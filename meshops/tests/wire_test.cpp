/*
 * Checks the binary mesh format in both directions and the exact text of its errors. Helpers
 * assemble buffers field by field, without the mesh encoder, so that tests can set flags, counts,
 * tables and coordinates that the encoder might not produce. Encoded meshes are compared with such
 * bytes or decoded again, and broken buffers go through the two error helpers, which turn the
 * outcome into one string.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "meshops/wire.h"
#include "test_support.h"

using namespace meshops;
using meshops::wire::put_u32;

namespace {
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
// Twelve bytes: magic, version 1 and mesh count. The count is only a claim; the caller appends the
// records, or leaves them out to test truncation.
std::vector<std::uint8_t> list_header(std::uint32_t count) {
  std::vector<std::uint8_t> b = bytes("MMSH");
  put_u32(b, 1);
  put_u32(b, count);
  return b;
}
// Writes the low word first: 1.0 has the bits 0x3FF0000000000000, so 0 is written before
// 0x3FF00000. The memcpy reads those bits without breaking the aliasing rules.
void put_f64(std::vector<std::uint8_t>& b, double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  put_u32(b, static_cast<std::uint32_t>(u));
  put_u32(b, static_cast<std::uint32_t>(u >> 32));
}
// One record with the given flags, a single triangle (0,1,2) and three vertices.
std::vector<std::uint8_t> one_triangle_record(std::uint32_t flags, const std::string& table, double coord) {
  std::vector<std::uint8_t> b;
  put_u32(b, flags);
  // Vertex count comes before triangle count, then the table length in bytes. The whole record
  // takes 16 + table + 12 + 72 bytes, so 102 with the table "[]".
  put_u32(b, 3);
  put_u32(b, 1);
  put_u32(b, static_cast<std::uint32_t>(table.size()));
  b.insert(b.end(), table.begin(), table.end());
  for (std::uint32_t i : {0u, 1u, 2u}) put_u32(b, i);
  // Value 4 is the y of vertex 1 (3 * 1 + 1), the one coordinate a test can choose; the others
  // equal their position, 0 to 8.
  for (int i = 0; i < 9; ++i) put_f64(b, i == 4 ? coord : static_cast<double>(i));
  return b;
}
// Success becomes "ok", so good and bad buffers can share one table of expected texts.
std::string decode_error(const std::vector<std::uint8_t>& b) {
  auto r = wire::decode_meshes(b.data(), b.size());
  return r.error ? r.error->text() : "ok";
}
std::string request_error(const std::vector<std::uint8_t>& b) {
  auto r = wire::decode_request(b.data(), b.size());
  return r.error ? r.error->text() : "ok";
}
}  // namespace

TEST(Wire, GoldenBytes) {
  EXPECT_EQ(wire::encode_meshes({}), (std::vector<std::uint8_t>{0x4d, 0x4d, 0x53, 0x48, 1, 0, 0, 0, 0, 0, 0, 0}));
  auto empty = wire::encode_meshes({Mesh{}});
  std::vector<std::uint8_t> expect = list_header(1);
  // Flags, vertices and triangles are zero, and the table takes 2 bytes for "[]". That makes 12 +
  // 16 + 2 = 30 bytes for a list with one empty mesh.
  for (std::uint32_t v : {0u, 0u, 0u, 2u}) put_u32(expect, v);
  expect.push_back('[');
  expect.push_back(']');
  EXPECT_EQ(empty, expect);
  EXPECT_EQ(empty.size(), 30u);
  auto req = wire::encode_request("{\"op\":\"union\"}", {});
  // 12 bytes of magic, version and header length, 14 of header text and 12 for an empty mesh list.
  // Byte 8 is the low byte of the header length.
  EXPECT_EQ(req.size(), 38u);
  EXPECT_EQ(std::string(req.begin(), req.begin() + 4), "MOPR");
  EXPECT_EQ(req[8], 14);
}

TEST(Wire, RoundTripsEveryArrayWithNormalsNarrowedToFloat) {
  // 1e300 does not fit in a float and 0.1 would change in one, so equal positions below prove that
  // they travel as doubles.
  Mesh m = testkit::mesh_of({{1, 2, 3}, {-4.5, 1e300, 0.1}, {7, 8, 9}}, {{0, 1, 2}, {2, 1, 0}});
  m.materials = std::vector<std::uint32_t>{0, 1, 1};
  m.normals = std::vector<Vec3>{{0.1, 0.2, 0.3}, {1, 0, 0}, {0, 0, 1}};
  m.uvs = std::vector<Uv>{{0.25f, 0.5f}, {1, 2}, {3, 4}};
  m.mats.push_back(json::parse("{\"m\":\"oak\",\"c\":[1,2]}").value);
  m.mats.push_back(json::parse("\"x\"").value);
  auto bytes = wire::encode_meshes({m});
  auto r = wire::decode_meshes(bytes.data(), bytes.size());
  ASSERT_FALSE(r.error);
  ASSERT_EQ(r.meshes.size(), 1u);
  const Mesh& b = r.meshes[0];
  EXPECT_EQ(b.triangles, m.triangles);
  EXPECT_EQ(b.positions, m.positions);
  EXPECT_EQ(b.materials, m.materials);
  EXPECT_EQ(b.uvs, m.uvs);
  ASSERT_TRUE(b.normals);
  EXPECT_EQ((*b.normals)[0].x, static_cast<double>(0.1f));
  ASSERT_EQ(b.mats.size(), 2u);
  // The keys come back in their written order, "m" before "c", not sorted.
  EXPECT_EQ(json::to_text(b.mats[0]), "{\"m\":\"oak\",\"c\":[1,2]}");
  // Holds although normals lose precision: they were narrowed on the first pass, and narrowing
  // them again changes nothing.
  EXPECT_EQ(wire::encode_meshes(r.meshes), bytes);  // re-encoding is stable
  // An empty optional list survives as present.
  Mesh e;
  // With no vertices the array has no entries, so only its presence distinguishes it from the
  // absent uvs.
  e.normals = std::vector<Vec3>{};
  auto eb = wire::encode_meshes({e});
  auto er = wire::decode_meshes(eb.data(), eb.size());
  ASSERT_FALSE(er.error);
  EXPECT_TRUE(er.meshes[0].normals.has_value());
  EXPECT_FALSE(er.meshes[0].uvs.has_value());
}

TEST(Wire, ReadingCleansPositionsAndIgnoresUnknownFlags) {
  struct Case { double in; double out; bool neg_zero; };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {{std::nan(""), 0.0, false}, {-0.0, 0.0, false}, {inf, inf, false}, {-inf, -inf, false}};
  for (const Case& c : cases) {
    auto b = list_header(1);
    // 0xF8 leaves the low three bits clear, so no optional array is expected, and the record
    // indeed holds none.
    auto rec = one_triangle_record(0xF8u, "", c.in);  // only unknown flag bits
    b.insert(b.end(), rec.begin(), rec.end());
    auto r = wire::decode_meshes(b.data(), b.size());
    ASSERT_FALSE(r.error);
    const Mesh& m = r.meshes[0];
    EXPECT_EQ(m.positions[1].y, c.out);
    // -0.0 == 0.0 is true, so the comparison above cannot tell the two apart and the sign bit is
    // checked separately. The condition on c.out exempts -inf, whose sign must stay.
    EXPECT_FALSE(std::signbit(m.positions[1].y) && c.out == 0.0);
    EXPECT_FALSE(m.materials || m.normals || m.uvs);
  }
}

TEST(Wire, TablesAreOneJsonValue) {
  struct Case { const char* table; std::size_t entries; bool ok; };
  // An array is spread into its elements, while any other value, even null, counts as one entry.
  // "5 6" fails because a second value follows the first.
  const Case cases[] = {{"[]", 0, true}, {"{}", 1, true}, {"[{},{}]", 2, true}, {"5", 1, true},
                        {"null", 1, true}, {"5 6", 0, false}, {"[", 0, false}};
  for (const Case& c : cases) {
    auto b = list_header(1);
    auto rec = one_triangle_record(0, c.table, 1.0);
    b.insert(b.end(), rec.begin(), rec.end());
    auto r = wire::decode_meshes(b.data(), b.size());
    if (c.ok) {
      ASSERT_FALSE(r.error) << c.table;
      EXPECT_EQ(r.meshes[0].mats.size(), c.entries) << c.table;
    } else {
      ASSERT_TRUE(r.error) << c.table;
      // rfind with position 0 tests for a prefix, so the parser's own detail after the colon is
      // not fixed here.
      EXPECT_EQ(r.error->text().rfind("material table is not valid JSON: ", 0), 0u) << r.error->text();
    }
  }
}

TEST(Wire, EveryFailureHasItsText) {
  const std::string trunc = "mesh wire buffer ends mid-array";
  auto good = list_header(1);
  auto rec = one_triangle_record(0, "[]", 1.0);
  // The header is 12 bytes and the record 102, so the loop below cuts the list at each length from
  // 12 to 113.
  auto full = good;
  full.insert(full.end(), rec.begin(), rec.end());
  // Every strict prefix of a valid list is truncated, and bytes after it are ignored.
  for (std::size_t n = 12; n < full.size(); ++n)
    EXPECT_EQ(decode_error(std::vector<std::uint8_t>(full.begin(), full.begin() + n)), trunc) << n;
  auto trailing = full;
  trailing.push_back(0xAB);
  EXPECT_EQ(decode_error(trailing), "ok");

  // The count is a valid 0, which leaves the version as the only fault.
  std::vector<std::uint8_t> v2 = bytes("MMSH");
  put_u32(v2, 2);
  put_u32(v2, 0);
  struct Case { std::vector<std::uint8_t> b; std::string text; };
  const Case lists[] = {
      {bytes("MMS"), trunc},
      {bytes("XXXX"), "not a mesh wire buffer"},
      {bytes("MMSH\x01"), trunc},
      {v2, "unsupported mesh wire version 2"},
      {list_header(0), "ok"},
      {list_header(1000000), trunc},  // a huge count must not reserve a million meshes
  };
  for (const Case& c : lists) EXPECT_EQ(decode_error(c.b), c.text);

  auto bad_table = list_header(1);
  auto r2 = one_triangle_record(0, "5 6", 1.0);
  bad_table.insert(bad_table.end(), r2.begin(), r2.end());
  auto arrays_first = bad_table;
  arrays_first.pop_back();  // the arrays no longer fit: that is reported before the bad table
  EXPECT_EQ(decode_error(arrays_first), trunc);

  // Announces a header of 100 bytes but supplies one.
  std::vector<std::uint8_t> long_header = bytes("MOPR");
  put_u32(long_header, 1);
  put_u32(long_header, 100);
  long_header.push_back('{');
  // The request's own magic and its header "{}" are good; the wrong magic stands where the
  // embedded mesh list begins, so that list must be checked as well.
  std::vector<std::uint8_t> bad_magic_req = bytes("MOPR");
  put_u32(bad_magic_req, 1);
  put_u32(bad_magic_req, 2);
  bad_magic_req.push_back('{');
  bad_magic_req.push_back('}');
  auto tail = bytes("XXXX");
  bad_magic_req.insert(bad_magic_req.end(), tail.begin(), tail.end());
  std::vector<std::uint8_t> v3 = bytes("MOPR");
  put_u32(v3, 3);
  // The v3 buffer ends right after its version, so the version must be judged before the header
  // length is read. A header JSON fault uses the material table's wording, and {"op" is 5 bytes
  // long, hence byte 5. "[1]" passes because decoding does not require an object.
  const Case requests[] = {
      {bytes("MOP"), trunc},
      {bytes("MMSH"), "not a mesh wire buffer"},
      {v3, "unsupported mesh wire version 3"},
      {long_header, trunc},
      {bad_magic_req, "not a mesh wire buffer"},
      {testkit::frame("{\"op\"", {}), "material table is not valid JSON: unexpected end of text at byte 5"},
      {testkit::frame("[1]", {}), "ok"},
  };
  for (const Case& c : requests) EXPECT_EQ(request_error(c.b), c.text);
}
