// Requests whose working lists grow far beyond their input: the job's
// budget and clock stop them with their reason, whatever part of the engine
// is growing, and the process never holds much more than the budget.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>

#include "meshops/parallel.h"
#include "meshops/service.h"
#include "test_support.h"

namespace {

using namespace meshops;

// `fans` fans of `per` triangles, each fan on an edge of its own of length
// `length` along x; the edges lie side by side `gap` apart. With `alternate`
// every other fan is wound the other way, so that neighbouring edges run
// against each other. The fans pass the engine's checks (fewer than 256
// triangles on an edge), yet nearly every triangle of one fan crosses the
// triangles of the fans beside it.
Mesh fans_on_parallel_edges(int fans, int per, double gap, double length, bool alternate) {
  std::vector<Vec3> points;
  std::vector<Tri> tris;
  const double pi = std::acos(-1.0);
  for (int f = 0; f < fans; ++f) {
    const double y = f * gap;
    const auto a = static_cast<std::uint32_t>(points.size());
    points.push_back({0, y, 0});
    points.push_back({length, y, 0});
    for (int k = 0; k < per; ++k) {
      const double turn = 2 * pi * k / per;
      const auto c = static_cast<std::uint32_t>(points.size());
      points.push_back({0.5 * length, y + length * std::cos(turn), length * std::sin(turn)});
      if (alternate && f % 2 == 1) tris.push_back({a + 1, a, c});
      else tris.push_back({a, a + 1, c});
    }
  }
  return testkit::mesh_of(std::move(points), std::move(tris));
}

long peak_rss_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

// A clock that stands still for its first reads, then moves a minute per read.
std::atomic<int> g_reads{0};
job::Clock::time_point stepping_clock() {
  const int n = g_reads.fetch_add(1);
  return job::Clock::time_point{} + std::chrono::minutes(n < 3 ? 0 : n);
}

TEST(Budget, FansOnParallelEdgesAreRefusedAtTheMemoryBudget) {
  // 400 fans of 250: a 3.6 MB request whose self-intersection search would
  // list billions of crossing pairs.
  const std::vector<std::uint8_t> request =
      testkit::frame("{\"op\":\"classify\"}", {fans_on_parallel_edges(400, 250, 1e-5, 1.0, false)});
  ASSERT_GT(request.size(), std::size_t{3'500'000});
  job::Limits limits;
  limits.time = std::chrono::minutes(10);
  limits.memory_per_request_byte = 4;  // 13 MiB for this request
  // In pieces of one leaf each no piece's own list comes near the budget:
  // only the pieces together pass it.
  par::set_default_grain(1);
  ServiceResult r = handle_bytes(request.data(), request.size(), limits);
  par::set_default_grain(0);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, "the mesh request needs more working memory than its limit of 13 MiB");
#if !defined(__SANITIZE_ADDRESS__)
  // The lists held against the budget are all that grows: the rest is a
  // small multiple of the request.
  EXPECT_LT(peak_rss_mib(), 1024);
#endif
}

TEST(Budget, TheAnalysisWithoutTheSearchKeepsToItsTimeLimit) {
  // Open edges running against their neighbours: the seam coverage alone
  // lists a cover for each pair of them.
  const std::vector<std::uint8_t> request = testkit::frame(
      "{\"op\":\"classify\",\"dsi\":false}", {fans_on_parallel_edges(40, 100, 1e-5, 3.0, true)});
  job::Limits limits;
  limits.time = std::chrono::seconds(90);
  limits.now = stepping_clock;
  g_reads = 0;
  ServiceResult r = handle_bytes(request.data(), request.size(), limits);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, "the mesh request took longer than its time limit of 90 s");
}

}  // namespace
