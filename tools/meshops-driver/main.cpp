// Runs one request frame through the mesh engine's service entry.
//
//   meshops-driver REQUEST.bin [OUT]
//
// Writes the answer bytes to OUT (standard output when absent) and exits 0;
// on an engine error writes its one-line text to standard error and exits 1.
// Exits 2 when the files cannot be read or written.
#include <cstdio>
#include <vector>

#include "meshops/service.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: meshops-driver REQUEST.bin [OUT]\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  std::vector<unsigned char> request;
  unsigned char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) request.insert(request.end(), buf, buf + n);
  bool read_failed = std::ferror(in) != 0;
  std::fclose(in);
  if (read_failed) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  meshops::ServiceResult r = meshops::handle_bytes(request.data(), request.size());
  if (!r.ok) {
    std::fprintf(stderr, "%s\n", r.error.c_str());
    return 1;
  }
  std::FILE* out = argc == 3 ? std::fopen(argv[2], "wb") : stdout;
  if (!out) {
    std::fprintf(stderr, "cannot open %s\n", argv[2]);
    return 2;
  }
  bool ok = std::fwrite(r.bytes.data(), 1, r.bytes.size(), out) == r.bytes.size();
  if (argc == 3) ok = std::fclose(out) == 0 && ok;
  else ok = std::fflush(out) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "cannot write the answer\n");
    return 2;
  }
  return 0;
}
