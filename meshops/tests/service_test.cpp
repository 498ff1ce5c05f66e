#include <gtest/gtest.h>

#include <thread>

#include "meshops/service.h"
#include "test_support.h"

using namespace meshops;
using meshops::testkit::frame;
using meshops::testkit::run;
using meshops::testkit::run_bytes;
using meshops::testkit::tetrahedron;

namespace {
// The answer of a boolean operation: a mesh list.
const char* kMeshList = "MMSH";
bool is_report(const std::string& s) { return s.rfind("{\"watertightClass\":", 0) == 0; }
}  // namespace

TEST(Service, RequestsAndTheirAnswers) {
  Mesh open = tetrahedron();
  open.triangles.pop_back();
  struct Case { std::string header; std::vector<Mesh> operands; std::string answer_prefix; };
  const Case cases[] = {
      {"{\"op\":\"classify\"}", {}, "error: classify needs a mesh"},
      {"{\"op\":\"Union\"}", {}, "error: unknown mesh operation 'Union'"},
      {"{\"op\":5}", {}, "error: unknown mesh operation ''"},
      {"[\"op\",\"classify\"]", {tetrahedron()}, "error: unknown mesh operation ''"},
      {"{}", {}, "error: unknown mesh operation ''"},
      {"{\"op\":\"fillHoles\"}", {tetrahedron()}, "error: unknown mesh operation 'fillHoles'"},
      {"{\"op\":\"union\"}", {tetrahedron()}, kMeshList},
      {"{\"op\":\"subtract\",\"ph\":\"implicit\"}", {tetrahedron(), tetrahedron()}, kMeshList},
      {"{\"op\":\"intersect\"}", {tetrahedron()}, kMeshList},
      {"{\"op\":\"classify\",\"target\":3,\"maxerr\":0.1}", {tetrahedron()}, "{\"watertightClass\":\"manifold-watertight\""},
      {"{\"op\":\"classify\"}", {open, tetrahedron()}, "{\"watertightClass\":\"non-watertight\""},
  };
  for (const Case& c : cases) {
    std::string got = run(c.header, c.operands);
    EXPECT_EQ(got.rfind(c.answer_prefix, 0), 0u) << c.header << " -> " << got;
  }
  // Booleans on no operands answer one empty mesh: 30 bytes.
  for (const char* op : {"union", "subtract", "intersect"}) {
    std::string got = run(std::string("{\"op\":\"") + op + "\"}", {});
    EXPECT_EQ(got.size(), 30u) << op;
    EXPECT_EQ(got.substr(0, 4), "MMSH");
  }
}

TEST(Service, SelfIntersectionFlag) {
  struct Case { const char* header; const char* count; };
  const Case cases[] = {{"{\"op\":\"classify\",\"dsi\":false}", "\"selfIntersectionCount\":-1"},
                        {"{\"op\":\"classify\",\"dsi\":true}", "\"selfIntersectionCount\":0"},
                        {"{\"op\":\"classify\",\"dsi\":\"no\"}", "\"selfIntersectionCount\":0"},
                        {"{\"op\":\"classify\",\"dsi\":null}", "\"selfIntersectionCount\":0"},
                        {"{\"op\":\"classify\"}", "\"selfIntersectionCount\":0"}};
  for (const Case& c : cases) {
    std::string got = run(c.header, {tetrahedron()});
    ASSERT_TRUE(is_report(got)) << got;
    EXPECT_NE(got.find(c.count), std::string::npos) << c.header;
  }
}

TEST(Service, OutOfRangeIndicesAreRefusedBeforeAnyOperation) {
  Mesh bad = tetrahedron();
  bad.triangles[2][1] = 4;
  for (const char* op : {"classify", "union", "subtract"}) {
    std::string got = run(std::string("{\"op\":\"") + op + "\"}", {tetrahedron(), bad});
    EXPECT_EQ(got, "error: mesh 1 triangle 2 names vertex 4, but the mesh has 4 vertices") << op;
  }
  Mesh huge = tetrahedron();
  huge.triangles[0][0] = 0xFFFFFFFFu;
  EXPECT_EQ(run("{\"op\":\"classify\"}", {huge}).rfind("error: mesh 0 triangle 0 names vertex 4294967295", 0), 0u);
}

TEST(Service, WireErrorsComeBackAsTheirText) {
  auto good = frame("{\"op\":\"classify\"}", {tetrahedron()});
  auto wrong_magic = good;
  wrong_magic[0] = 'X';
  EXPECT_EQ(run_bytes(wrong_magic), "error: not a mesh wire buffer");
  EXPECT_EQ(run_bytes({}), "error: mesh wire buffer ends mid-array");
  EXPECT_EQ(handle_bytes(nullptr, 0).error, "mesh wire buffer ends mid-array");
  auto cut = good;
  cut.resize(cut.size() - 1);
  EXPECT_EQ(run_bytes(cut), "error: mesh wire buffer ends mid-array");
  EXPECT_EQ(run("{\"op\":", {}).rfind("error: material table is not valid JSON: ", 0), 0u);
}

TEST(Service, ConcurrentCallsGiveTheSameAnswers) {
  auto req = frame("{\"op\":\"classify\"}", {testkit::sphere({0, 0, 0}, 1, 32, 20)});
  std::string expected = run_bytes(req);
  ASSERT_TRUE(is_report(expected));
  std::vector<std::string> got(6);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) threads.emplace_back([&, i] { got[i] = run_bytes(req); });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, expected);
}
