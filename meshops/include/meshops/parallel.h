// The data-parallel passes of the engine. Natively they run on the
// process-wide work-stealing pool; with MESHOPS_SERIAL (the WebAssembly
// module) they are plain loops. Results are joined in index order, so they
// never depend on the number of threads or on how the range was split.
#pragma once

#include <cstddef>
#include <vector>

namespace meshops::par {

using RangeBody = void (*)(void* context, std::size_t begin, std::size_t end);

// Calls body on contiguous sub-ranges that together cover [0, n) exactly once.
// grain 0 lets the pool choose the piece size.
void for_ranges(std::size_t n, std::size_t grain, RangeBody body, void* context);

// Runs a and b, possibly at the same time; returns when both are done.
using Task = void (*)(void* context);
void invoke2(Task a, void* context_a, Task b, void* context_b);

// Runs step(i, scratch) for every index, each piece of work with its own
// scratch value, and returns the per-item results in index order.
template <class Result, class Scratch, class Step>
std::vector<Result> ordered_collect(std::size_t n, std::size_t grain, Step& step) {
  std::vector<Result> slots(n);
  struct Ctx {
    std::vector<Result>* slots;
    Step* step;
  } ctx{&slots, &step};
  for_ranges(
      n, grain,
      [](void* c, std::size_t b, std::size_t e) {
        Ctx& x = *static_cast<Ctx*>(c);
        Scratch scratch{};
        for (std::size_t i = b; i < e; ++i) (*x.slots)[i] = (*x.step)(i, scratch);
      },
      &ctx);
  return slots;
}

// Limits the pool to at most n threads while the object lives (tests and
// benchmarks). No effect in the serial build.
class ThreadLimit {
 public:
  explicit ThreadLimit(std::size_t n);
  ~ThreadLimit();
  ThreadLimit(const ThreadLimit&) = delete;
  ThreadLimit& operator=(const ThreadLimit&) = delete;

 private:
  void* impl_ = nullptr;
};

// Piece size used when a caller does not force one; tests override it to
// check that the join does not depend on the split.
std::size_t default_grain();
void set_default_grain(std::size_t grain);

}  // namespace meshops::par
