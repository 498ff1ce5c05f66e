// Classification of closed meshes of 10k, 100k and 1M triangles, with and
// without the self-intersection search, and the reference library's
// self-intersection and closedness checks on the same meshes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "meshes.h"
#include "meshops/service.h"
#include "meshops/wire.h"

#ifdef MESHOPS_BENCH_CGAL
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/helpers.h>
#endif

namespace {

struct Size { const char* name; std::size_t triangles; };
const Size kSizes[] = {{"10k", 10000}, {"100k", 100000}, {"1M", 1000000}};
const char* kShapes[] = {"sphere", "terrain"};

const meshops::Mesh& mesh_for(int shape, int size) {
  static std::map<int, meshops::Mesh> cache;
  int key = shape * 10 + size;
  auto it = cache.find(key);
  if (it == cache.end())
    it = cache.emplace(key, shape == 0 ? bench::sphere_of(kSizes[size].triangles) : bench::terrain_of(kSizes[size].triangles))
             .first;
  return it->second;
}

void classify(benchmark::State& state, int shape, int size, bool dsi) {
  const meshops::Mesh& m = mesh_for(shape, size);
  std::vector<std::uint8_t> frame =
      meshops::wire::encode_request(dsi ? "{\"op\":\"classify\"}" : "{\"op\":\"classify\",\"dsi\":false}", {m});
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
}

}  // namespace

int main(int argc, char** argv) {
  for (int size = 0; size < 3; ++size)
    for (int shape = 0; shape < 2; ++shape) {
      std::string base = std::string(kShapes[shape]) + "/" + kSizes[size].name;
      configure(benchmark::RegisterBenchmark(("classify/" + base + "/no_selfx").c_str(),
                                             [=](benchmark::State& s) { classify(s, shape, size, false); }),
                size);
      configure(benchmark::RegisterBenchmark(("classify/" + base + "/selfx").c_str(),
                                             [=](benchmark::State& s) { classify(s, shape, size, true); }),
                size);
#ifdef MESHOPS_BENCH_CGAL
      configure(benchmark::RegisterBenchmark(("cgal_self_intersect/" + base + "/sequential").c_str(),
                                             [=](benchmark::State& s) {
                                               cgal_self_intersect<CGAL::Sequential_tag>(s, shape, size);
                                             }),
                size);
      configure(benchmark::RegisterBenchmark(("cgal_self_intersect/" + base + "/parallel").c_str(),
                                             [=](benchmark::State& s) {
                                               cgal_self_intersect<CGAL::Parallel_if_available_tag>(s, shape, size);
                                             }),
                size);
      configure(benchmark::RegisterBenchmark(("cgal_is_closed/" + base).c_str(),
                                             [=](benchmark::State& s) { cgal_closed(s, shape, size); }),
                size);
#endif
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
