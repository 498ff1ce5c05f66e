// Requests that run out of memory answer with an error and release what
// they built. Allocation failures are simulated by this binary's own
// operator new, armed per thread: the armed allocation fails, later ones
// succeed again (as they do once the failed request has released its memory).
// Left out under AddressSanitizer, which owns operator new there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "meshops/service.h"
#include "test_support.h"

#if !defined(__SANITIZE_ADDRESS__)

namespace {
thread_local long g_allocations_left = -1;  // negative: never fail
}  // namespace

void* operator new(std::size_t n) {
  if (g_allocations_left == 0) {
    g_allocations_left = -1;
    throw std::bad_alloc();
  }
  if (g_allocations_left > 0) --g_allocations_left;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TEST(Memory, RunningOutAnswersAnErrorLine) {
  using namespace meshops;
  const std::vector<std::uint8_t> request =
      testkit::frame("{\"op\":\"union\"}", {testkit::sphere({0, 0, 0}, 1, 16, 8), testkit::sphere({0.5, 0.2, 0.1}, 1, 16, 8)});
  ServiceResult full = handle_bytes(request.data(), request.size());
  ASSERT_TRUE(full.ok);
  int failed = 0;
  for (long budget : {0L, 1L, 10L, 100L, 1000L, 3000L, 10000L}) {
    g_allocations_left = budget;
    ServiceResult r = handle_bytes(request.data(), request.size());
    g_allocations_left = -1;
    if (r.ok) {
      EXPECT_EQ(r.bytes, full.bytes) << budget;
    } else {
      EXPECT_EQ(r.error, kOutOfMemory) << budget;
      ++failed;
    }
  }
  EXPECT_GE(failed, 5);
  // Afterwards the engine answers as before.
  EXPECT_EQ(handle_bytes(request.data(), request.size()).bytes, full.bytes);
}

#endif
