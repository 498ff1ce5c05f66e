// The data-parallel passes of the engine. A pass states how much work it has
// and from how much work on the pool pays off; policy_for turns that into the
// way it runs: on the process-wide work-stealing pool natively, as a plain
// loop below the threshold and always in the serial build (MESHOPS_SERIAL,
// the WebAssembly module). Call sites never choose themselves.
//
// Every body sees contiguous sub-ranges that together cover the range exactly
// once; passes write only their own slots or join their pieces in range
// order, so results never depend on the number of threads or on the split.
#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "meshops/job.h"

#ifndef MESHOPS_SERIAL
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/partitioner.h>
#endif

namespace meshops::par {

enum class Policy : bool { plain_loop, pool };

// The pool once `work` reaches `pool_from`; the plain loop otherwise.
constexpr Policy policy_for(std::size_t work, std::size_t pool_from) {
#ifdef MESHOPS_SERIAL
  (void)work;
  (void)pool_from;
  return Policy::plain_loop;
#else
  return work >= pool_from ? Policy::pool : Policy::plain_loop;
#endif
}

// Piece size of the pool when it is not left to its scheduler; tests set it
// to check that the join does not depend on the split. 0: the pool chooses.
std::size_t default_grain();
void set_default_grain(std::size_t grain);

// body(b, e) on sub-ranges covering [begin, end). The plain loop runs the
// whole range as one piece. The pieces work for the caller's job.
template <class Body>
void for_ranges(Policy policy, std::size_t begin, std::size_t end, Body&& body) {
  if (begin >= end) return;
#ifndef MESHOPS_SERIAL
  if (policy == Policy::pool) {
    job::Job* const owner = job::current();
    auto piece = [&](const tbb::blocked_range<std::size_t>& r) {
      job::Scope scope(owner);
      body(r.begin(), r.end());
    };
    if (std::size_t grain = default_grain(); grain != 0)
      tbb::parallel_for(tbb::blocked_range<std::size_t>(begin, end, grain), piece, tbb::simple_partitioner());
    else
      tbb::parallel_for(tbb::blocked_range<std::size_t>(begin, end), piece);
    return;
  }
#else
  (void)policy;
#endif
  body(begin, end);
}

// f(i) for every i in [begin, end).
template <class F>
void for_each(Policy policy, std::size_t begin, std::size_t end, F&& f) {
  for_ranges(policy, begin, end, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) f(i);
  });
}

// Each piece appends to a list of its own through body(b, e, out); the lists
// are joined in the order of their sub-ranges, so the result is the one the
// plain loop gives.
template <class T, class Body>
std::vector<T> collect(Policy policy, std::size_t begin, std::size_t end, Body&& body) {
  std::vector<T> out;
  if (begin >= end) return out;
  if (policy == Policy::plain_loop) {
    body(begin, end, out);
    return out;
  }
  std::vector<std::pair<std::size_t, std::vector<T>>> pieces;
  std::mutex lock;
  // The finished pieces wait for the join while other pieces grow: they stay
  // held against the caller's job, and so does the joined list beside them.
  job::Held kept;
  std::size_t kept_items = 0;
  for_ranges(policy, begin, end, [&](std::size_t b, std::size_t e) {
    std::vector<T> mine;
    body(b, e, mine);
    if (mine.empty()) return;
    std::lock_guard<std::mutex> g(lock);
    kept_items += mine.size();
    pieces.emplace_back(b, std::move(mine));
    kept.set(kept_items * sizeof(T));
  });
  std::sort(pieces.begin(), pieces.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::size_t total = 0;
  for (const auto& p : pieces) total += p.second.size();
  job::Held joined;
  joined.set(total * sizeof(T));
  out.reserve(total);
  for (auto& p : pieces) out.insert(out.end(), p.second.begin(), p.second.end());
  return out;
}

// Runs a and b, on the pool possibly at the same time; returns when both are done.
template <class A, class B>
void invoke(Policy policy, A&& a, B&& b) {
#ifndef MESHOPS_SERIAL
  if (policy == Policy::pool) {
    job::Job* const owner = job::current();
    tbb::parallel_invoke(
        [&] {
          job::Scope scope(owner);
          a();
        },
        [&] {
          job::Scope scope(owner);
          b();
        });
    return;
  }
#else
  (void)policy;
#endif
  a();
  b();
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
  [[maybe_unused]] void* impl_ = nullptr;  // unused in the serial build
};

}  // namespace meshops::par
