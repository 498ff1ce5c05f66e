#include "meshops/parallel.h"

#include <atomic>

#ifndef MESHOPS_SERIAL
#include <tbb/global_control.h>
#endif

namespace meshops::par {

namespace {
std::atomic<std::size_t> g_grain{0};
}

std::size_t default_grain() { return g_grain.load(std::memory_order_relaxed); }
void set_default_grain(std::size_t grain) { g_grain.store(grain, std::memory_order_relaxed); }

#ifdef MESHOPS_SERIAL

ThreadLimit::ThreadLimit(std::size_t) {}
ThreadLimit::~ThreadLimit() = default;

#else

ThreadLimit::ThreadLimit(std::size_t n)
    : impl_(new tbb::global_control(tbb::global_control::max_allowed_parallelism, n == 0 ? 1 : n)) {}
ThreadLimit::~ThreadLimit() { delete static_cast<tbb::global_control*>(impl_); }

#endif

}  // namespace meshops::par
