#include "meshops/parallel.h"

#include <atomic>

#ifndef MESHOPS_SERIAL
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#endif

namespace meshops::par {

namespace {
std::atomic<std::size_t> g_grain{0};
}

std::size_t default_grain() { return g_grain.load(std::memory_order_relaxed); }
void set_default_grain(std::size_t grain) { g_grain.store(grain, std::memory_order_relaxed); }

#ifdef MESHOPS_SERIAL

void for_ranges(std::size_t n, std::size_t grain, RangeBody body, void* context) {
  if (n == 0) return;
  if (grain == 0) grain = default_grain();
  if (grain == 0) grain = n;
  for (std::size_t b = 0; b < n; b += grain) body(context, b, b + grain < n ? b + grain : n);
}

void invoke2(Task a, void* context_a, Task b, void* context_b) {
  a(context_a);
  b(context_b);
}

ThreadLimit::ThreadLimit(std::size_t) {}
ThreadLimit::~ThreadLimit() = default;

#else

void for_ranges(std::size_t n, std::size_t grain, RangeBody body, void* context) {
  if (n == 0) return;
  if (grain == 0) grain = default_grain();
  if (grain == 0) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n),
                      [&](const tbb::blocked_range<std::size_t>& r) { body(context, r.begin(), r.end()); });
  } else {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, grain),
                      [&](const tbb::blocked_range<std::size_t>& r) { body(context, r.begin(), r.end()); },
                      tbb::simple_partitioner());
  }
}

void invoke2(Task a, void* context_a, Task b, void* context_b) {
  tbb::parallel_invoke([=] { a(context_a); }, [=] { b(context_b); });
}

ThreadLimit::ThreadLimit(std::size_t n)
    : impl_(new tbb::global_control(tbb::global_control::max_allowed_parallelism, n == 0 ? 1 : n)) {}
ThreadLimit::~ThreadLimit() { delete static_cast<tbb::global_control*>(impl_); }

#endif

}  // namespace meshops::par
