// Answer digests for the identity checks of the mesh engine: every request
// frame given is run through the service entry on a pool of the given size,
// and one line per frame tells its name, the answer's length and a 64-bit
// FNV-1a digest of its bytes (or the engine's error). Two builds of the
// engine answer the same when their lines agree.
//
//   meshops_answers --threads N FRAME.bin...
//   meshops_answers --write-requests DIR   (the benchmarks' requests as frames)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "meshes.h"
#include "meshops/parallel.h"
#include "meshops/service.h"
#include "meshops/wire.h"

namespace {

std::uint64_t fnv1a(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

bool read_file(const char* path, std::vector<std::uint8_t>& out) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::uint8_t buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

bool write_frame(const std::string& dir, const std::string& name, const std::string& header,
                 const std::vector<meshops::Mesh>& meshes) {
  const std::vector<std::uint8_t> frame = meshops::wire::encode_request(header, meshes);
  const std::string path = dir + "/" + name + ".bin";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(frame.data(), 1, frame.size(), f) == frame.size();
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

// The requests of meshops_bench: the sphere pairs, the ring, the blocks under
// a slab, the terrain minus a box, and the classifications.
bool write_requests(const std::string& dir) {
  bool ok = true;
  const std::pair<const char*, std::size_t> sizes[] = {
      {"20k", 20000}, {"100k", 100000}, {"1M", 1000000}};
  for (const auto& [name, triangles] : sizes) {
    meshops::Mesh a = bench::sphere_of(triangles), b = a;
    for (auto& p : b.positions) p = p + meshops::Vec3{37.0, 21.0, 13.0};
    for (const char* op : {"subtract", "union", "intersect"}) {
      const std::string o = op;
      ok = write_frame(dir, o + "-spheres-" + name, "{\"op\":\"" + o + "\",\"ph\":\"implicit\"}",
                       {a, b}) &&
           ok;
      ok = write_frame(dir, o + "-spheres-" + name + "-auto", "{\"op\":\"" + o + "\"}", {a, b}) &&
           ok;
    }
    for (int shape = 0; shape < 2; ++shape) {
      const meshops::Mesh m = shape == 0 ? a : bench::terrain_of(triangles);
      const std::string base =
          std::string("classify-") + (shape == 0 ? "sphere-" : "terrain-") + name;
      ok = write_frame(dir, base, "{\"op\":\"classify\"}", {m}) && ok;
      ok = write_frame(dir, base + "-no-selfx", "{\"op\":\"classify\",\"dsi\":false}", {m}) && ok;
    }
  }
  std::vector<meshops::Mesh> ring;
  for (int i = 0; i < 10; ++i) {
    meshops::Mesh m = bench::sphere_of(20000);
    const double angle = 2 * 3.14159265358979323846 * i / 10;
    for (auto& p : m.positions)
      p = p + meshops::Vec3{250 * std::cos(angle), 250 * std::sin(angle), 7.0 * i};
    ring.push_back(std::move(m));
  }
  ok = write_frame(dir, "union-ring10-20k", "{\"op\":\"union\"}", ring) && ok;
  for (int n : {20, 40, 60, 100})
    ok = write_frame(dir, "union-grid-slab-" + std::to_string(n),
                     "{\"op\":\"union\",\"ph\":\"auto\"}",
                     {bench::block_grid(n), bench::block_slab(n)}) &&
         ok;
  ok = write_frame(dir, "subtract-terrain-box-100k", "{\"op\":\"subtract\",\"ph\":\"auto\"}",
                   {bench::terrain_of(100000), bench::terrain_cutter()}) &&
       ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-requests") == 0) {
    if (write_requests(argv[2])) return 0;
    std::fprintf(stderr, "cannot write the requests into %s\n", argv[2]);
    return 2;
  }
  if (argc < 3 || std::strcmp(argv[1], "--threads") != 0) {
    std::fprintf(stderr,
                 "usage: meshops_answers --threads N FRAME.bin... | --write-requests DIR\n");
    return 2;
  }
  meshops::par::ThreadLimit limit(static_cast<std::size_t>(std::strtoul(argv[2], nullptr, 10)));
  int status = 0;
  for (int i = 3; i < argc; ++i) {
    std::vector<std::uint8_t> request;
    const char* name = std::strrchr(argv[i], '/');
    name = name ? name + 1 : argv[i];
    if (!read_file(argv[i], request)) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      status = 2;
      continue;
    }
    const meshops::ServiceResult r = meshops::handle_bytes(request.data(), request.size());
    if (r.ok)
      std::printf("%s %zu %016llx\n", name, r.bytes.size(),
                  static_cast<unsigned long long>(fnv1a(r.bytes.data(), r.bytes.size())));
    else
      std::printf("%s error %s\n", name, r.error.c_str());
    std::fflush(stdout);
  }
  return status;
}
