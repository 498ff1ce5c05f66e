// Classification of closed meshes of 10k, 100k and 1M triangles, with and
// without the self-intersection search (with it also on one thread, the
// peer of the WebAssembly module's figure), and the reference library's
// self-intersection and closedness checks on the same meshes. Booleans:
// difference and union of two offset spheres of 20k, 100k and 1M triangles
// each and the union of 10 overlapping spheres, on the pool and on one
// thread, beside the reference library's corefinement. Peak memory is the
// process's (run one benchmark per process for figures of its own).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "meshes.h"
#include "meshops/parallel.h"
#include "meshops/service.h"
#include "meshops/wire.h"

#ifdef MESHOPS_BENCH_CGAL
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/helpers.h>
#endif

namespace {

struct Size {
  const char* name;
  std::size_t triangles;
};
const Size kSizes[] = {{"10k", 10000}, {"100k", 100000}, {"1M", 1000000}};
const char* kShapes[] = {"sphere", "terrain"};

const meshops::Mesh& mesh_for(int shape, int size) {
  static std::map<int, meshops::Mesh> cache;
  int key = shape * 10 + size;
  auto it = cache.find(key);
  if (it == cache.end())
    it = cache
             .emplace(key, shape == 0 ? bench::sphere_of(kSizes[size].triangles)
                                      : bench::terrain_of(kSizes[size].triangles))
             .first;
  return it->second;
}

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Two spheres of about this many triangles each, the second shifted so that
// no face lies on a plane of the first.
const std::vector<meshops::Mesh>& sphere_pair(std::size_t triangles) {
  static std::map<std::size_t, std::vector<meshops::Mesh>> cache;
  auto it = cache.find(triangles);
  if (it == cache.end()) {
    meshops::Mesh a = bench::sphere_of(triangles), b = a;
    for (auto& p : b.positions) p = p + meshops::Vec3{37.0, 21.0, 13.0};
    it = cache.emplace(triangles, std::vector<meshops::Mesh>{std::move(a), std::move(b)}).first;
  }
  return it->second;
}

// Ten spheres of 20k triangles on a ring, each overlapping its neighbours.
const std::vector<meshops::Mesh>& sphere_ring() {
  static const std::vector<meshops::Mesh> ring = [] {
    std::vector<meshops::Mesh> out;
    for (int i = 0; i < 10; ++i) {
      meshops::Mesh m = bench::sphere_of(20000);
      const double a = 2 * 3.14159265358979323846 * i / 10;
      for (auto& p : m.positions)
        p = p + meshops::Vec3{250 * std::cos(a), 250 * std::sin(a), 7.0 * i};
      out.push_back(std::move(m));
    }
    return out;
  }();
  return ring;
}

// Blocks and slab (see meshes.h) and the terrain plate minus a flush box.
const std::vector<meshops::Mesh>& grid_pair(int n) {
  static std::map<int, std::vector<meshops::Mesh>> cache;
  auto it = cache.find(n);
  if (it == cache.end())
    it = cache.emplace(n, std::vector<meshops::Mesh>{bench::block_grid(n), bench::block_slab(n)})
             .first;
  return it->second;
}

const std::vector<meshops::Mesh>& terrain_pair() {
  static const std::vector<meshops::Mesh> pair{bench::terrain_of(100000), bench::terrain_cutter()};
  return pair;
}

void boolean_op(benchmark::State& state, const char* op, const std::vector<meshops::Mesh>& meshes,
                bool pool, const char* ph = nullptr) {
  std::string header = std::string("{\"op\":\"") + op + "\"";
  if (ph) header += std::string(",\"ph\":\"") + ph + "\"";
  header += "}";
  std::vector<std::uint8_t> frame = meshops::wire::encode_request(header, meshes);
  std::optional<meshops::par::ThreadLimit> one;
  if (!pool) one.emplace(1);
  std::size_t answer = 0;
  for (auto _ : state) {
    meshops::ServiceResult r = meshops::handle_bytes(frame.data(), frame.size());
    if (!r.ok) state.SkipWithError(r.error.c_str());
    answer = r.bytes.size();
    benchmark::DoNotOptimize(r.bytes.data());
  }
  std::size_t input = 0;
  for (const auto& m : meshes) input += m.triangles.size();
  state.counters["input_triangles"] = static_cast<double>(input);
  state.counters["answer_bytes"] = static_cast<double>(answer);
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

void classify(benchmark::State& state, int shape, int size, bool dsi, bool pool = true) {
  const meshops::Mesh& m = mesh_for(shape, size);
  std::optional<meshops::par::ThreadLimit> one;
  if (!pool) one.emplace(1);
  std::vector<std::uint8_t> frame = meshops::wire::encode_request(
      dsi ? "{\"op\":\"classify\"}" : "{\"op\":\"classify\",\"dsi\":false}", {m});
  std::size_t answer = 0;
  for (auto _ : state) {
    meshops::ServiceResult r = meshops::handle_bytes(frame.data(), frame.size());
    if (!r.ok) state.SkipWithError(r.error.c_str());
    answer = r.bytes.size();
    benchmark::DoNotOptimize(r.bytes.data());
  }
  state.counters["triangles"] = static_cast<double>(m.triangles.size());
  state.counters["answer_bytes"] = static_cast<double>(answer);
}

#ifdef MESHOPS_BENCH_CGAL
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;

SurfaceMesh to_surface_mesh(const meshops::Mesh& m) {
  SurfaceMesh sm;
  std::vector<SurfaceMesh::Vertex_index> v;
  v.reserve(m.positions.size());
  for (const auto& p : m.positions) v.push_back(sm.add_vertex(Kernel::Point_3(p.x, p.y, p.z)));
  for (const auto& t : m.triangles) sm.add_face(v[t[0]], v[t[1]], v[t[2]]);
  return sm;
}

const SurfaceMesh& surface_for(int shape, int size) {
  static std::map<int, SurfaceMesh> cache;
  int key = shape * 10 + size;
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, to_surface_mesh(mesh_for(shape, size))).first;
  return it->second;
}

template <class Tag>
void cgal_self_intersect(benchmark::State& state, int shape, int size) {
  const SurfaceMesh& sm = surface_for(shape, size);
  bool found = false;
  for (auto _ : state) {
    found = CGAL::Polygon_mesh_processing::does_self_intersect<Tag>(sm);
    benchmark::DoNotOptimize(found);
  }
  state.counters["self_intersects"] = found ? 1 : 0;
}

using ExactKernel = CGAL::Exact_predicates_exact_constructions_kernel;
using ExactMesh = CGAL::Surface_mesh<ExactKernel::Point_3>;

ExactMesh to_exact_mesh(const meshops::Mesh& m) {
  ExactMesh sm;
  std::vector<ExactMesh::Vertex_index> v;
  for (const auto& p : m.positions) v.push_back(sm.add_vertex(ExactKernel::Point_3(p.x, p.y, p.z)));
  for (const auto& t : m.triangles) sm.add_face(v[t[0]], v[t[1]], v[t[2]]);
  return sm;
}

// The reference corefinement on the same meshes (copies made outside the timing).
void cgal_boolean(benchmark::State& state, const char* op,
                  const std::vector<meshops::Mesh>& meshes) {
  std::vector<ExactMesh> inputs;
  for (const auto& m : meshes) inputs.push_back(to_exact_mesh(m));
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<ExactMesh> work = inputs;
    state.ResumeTiming();
    ExactMesh acc = std::move(work[0]);
    for (std::size_t i = 1; i < work.size() && ok; ++i) {
      ExactMesh out;
      ok = std::string(op) == "union"
               ? CGAL::Polygon_mesh_processing::corefine_and_compute_union(acc, work[i], out)
               : CGAL::Polygon_mesh_processing::corefine_and_compute_difference(acc, work[i], out);
      acc = std::move(out);
    }
    benchmark::DoNotOptimize(acc.number_of_faces());
  }
  if (!ok) state.SkipWithError("corefinement failed");
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

void cgal_closed(benchmark::State& state, int shape, int size) {
  const SurfaceMesh& sm = surface_for(shape, size);
  bool closed = false;
  for (auto _ : state) {
    closed = CGAL::is_closed(sm);
    benchmark::DoNotOptimize(closed);
  }
  state.counters["closed"] = closed ? 1 : 0;
}
#endif

void configure(benchmark::internal::Benchmark* b, int size) {
  b->Unit(benchmark::kMillisecond)->UseRealTime();
  if (size == 1) b->Iterations(5);
  if (size == 2) b->Iterations(2);
  if (size == 3) b->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::pair<const char*, std::size_t> pair_sizes[] = {
      {"20k", 20000}, {"100k", 100000}, {"1M", 1000000}};
  for (int i = 0; i < 3; ++i) {
    const auto [name, triangles] = pair_sizes[i];
    for (const char* op : {"subtract", "union"}) {
      for (bool pool : {true, false})
        configure(benchmark::RegisterBenchmark((std::string("boolean/") + op + "/spheres/" + name +
                                                (pool ? "/pool" : "/one_thread"))
                                                   .c_str(),
                                               [=](benchmark::State& s) {
                                                 boolean_op(s, op, sphere_pair(triangles), pool);
                                               }),
                  i == 2 ? 2 : i);
#ifdef MESHOPS_BENCH_CGAL
      configure(benchmark::RegisterBenchmark(
                    (std::string("cgal_corefine/") + op + "/spheres/" + name).c_str(),
                    [=](benchmark::State& s) {
                      cgal_boolean(s, std::string(op) == "union" ? "union" : "difference",
                                   sphere_pair(triangles));
                    }),
                i == 2 ? 2 : i);
#endif
    }
  }
  for (bool pool : {true, false})
    configure(
        benchmark::RegisterBenchmark(
            (std::string("boolean/union/ring10/20k") + (pool ? "/pool" : "/one_thread")).c_str(),
            [=](benchmark::State& s) { boolean_op(s, "union", sphere_ring(), pool); }),
        1);
#ifdef MESHOPS_BENCH_CGAL
  configure(benchmark::RegisterBenchmark(
                "cgal_corefine/union/ring10/20k",
                [](benchmark::State& s) { cgal_boolean(s, "union", sphere_ring()); }),
            1);
#endif
  // The same sphere and ring cases with "ph":"auto", and the cases full of
  // shared planes.
  for (int i = 0; i < 3; ++i) {
    const auto [name, triangles] = pair_sizes[i];
    for (const char* op : {"subtract", "union"})
      for (bool pool : {true, false})
        configure(benchmark::RegisterBenchmark((std::string("boolean_auto/") + op + "/spheres/" +
                                                name + (pool ? "/pool" : "/one_thread"))
                                                   .c_str(),
                                               [=](benchmark::State& s) {
                                                 boolean_op(s, op, sphere_pair(triangles), pool,
                                                            "auto");
                                               }),
                  i == 2 ? 2 : i);
  }
  for (bool pool : {true, false})
    configure(
        benchmark::RegisterBenchmark(
            (std::string("boolean_auto/union/ring10/20k") + (pool ? "/pool" : "/one_thread"))
                .c_str(),
            [=](benchmark::State& s) { boolean_op(s, "union", sphere_ring(), pool, "auto"); }),
        1);
  for (int n : {20, 40, 60, 100}) {
    const std::string grid = "/grid_slab/" + std::to_string(n) + "x" + std::to_string(n);
    for (bool pool : {true, false})
      configure(
          benchmark::RegisterBenchmark(
              ("boolean_auto/union" + grid + (pool ? "/pool" : "/one_thread")).c_str(),
              [=](benchmark::State& s) { boolean_op(s, "union", grid_pair(n), pool, "auto"); }),
          n <= 20 ? 1 : 3);
#ifdef MESHOPS_BENCH_CGAL
    configure(benchmark::RegisterBenchmark(
                  ("cgal_corefine/union" + grid).c_str(),
                  [=](benchmark::State& s) { cgal_boolean(s, "union", grid_pair(n)); }),
              n <= 20 ? 1 : 3);
#endif
  }
  for (bool pool : {true, false})
    configure(
        benchmark::RegisterBenchmark(
            (std::string("boolean_auto/subtract/terrain_box/100k") +
             (pool ? "/pool" : "/one_thread"))
                .c_str(),
            [=](benchmark::State& s) { boolean_op(s, "subtract", terrain_pair(), pool, "auto"); }),
        1);
#ifdef MESHOPS_BENCH_CGAL
  configure(benchmark::RegisterBenchmark(
                "cgal_corefine/subtract/terrain_box/100k",
                [](benchmark::State& s) { cgal_boolean(s, "difference", terrain_pair()); }),
            1);
#endif
  for (int size = 0; size < 3; ++size)
    for (int shape = 0; shape < 2; ++shape) {
      std::string base = std::string(kShapes[shape]) + "/" + kSizes[size].name;
      configure(benchmark::RegisterBenchmark(
                    ("classify/" + base + "/no_selfx").c_str(),
                    [=](benchmark::State& s) { classify(s, shape, size, false); }),
                size);
      configure(benchmark::RegisterBenchmark(
                    ("classify/" + base + "/selfx").c_str(),
                    [=](benchmark::State& s) { classify(s, shape, size, true); }),
                size);
      // The WebAssembly module runs on one thread; this is its native peer.
      configure(benchmark::RegisterBenchmark(
                    ("classify/" + base + "/selfx/one_thread").c_str(),
                    [=](benchmark::State& s) { classify(s, shape, size, true, false); }),
                size);
#ifdef MESHOPS_BENCH_CGAL
      configure(
          benchmark::RegisterBenchmark(("cgal_self_intersect/" + base + "/sequential").c_str(),
                                       [=](benchmark::State& s) {
                                         cgal_self_intersect<CGAL::Sequential_tag>(s, shape, size);
                                       }),
          size);
      configure(benchmark::RegisterBenchmark(("cgal_self_intersect/" + base + "/parallel").c_str(),
                                             [=](benchmark::State& s) {
                                               cgal_self_intersect<CGAL::Parallel_if_available_tag>(
                                                   s, shape, size);
                                             }),
                size);
      configure(
          benchmark::RegisterBenchmark(("cgal_is_closed/" + base).c_str(),
                                       [=](benchmark::State& s) { cgal_closed(s, shape, size); }),
          size);
#endif
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
