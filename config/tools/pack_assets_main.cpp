// kolmo_pack_assets: packs asset folders into a brotli blob and an index source.
//
//   kolmo_pack_assets --blob OUT.bin --source OUT.cpp [--quality Q] [--window W]
//                     [--threads N] [--file /KEY=PATH]... ROOT...
//
// Later roots override earlier ones on the same path; --file entries (single
// files from outside the roots, such as build outputs) override them all.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kolmo/asset_pack.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: kolmo_pack_assets --blob OUT.bin --source OUT.cpp [--quality Q] "
               "[--window W] [--threads N] [--file /KEY=PATH]... ROOT...\n");
  return 2;
}

bool parse_int(const char* s, int lo, int hi, int* out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!end || *end || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  namespace pack = kolmo::config::pack;
  std::filesystem::path blob, source;
  pack::Options options;
  std::vector<std::filesystem::path> roots;
  std::vector<pack::SourceFile> extra;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "kolmo_pack_assets: %s needs a value\n", name);
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "--blob") {
      const char* v = value("--blob");
      if (!v) return usage();
      blob = v;
    } else if (a == "--source") {
      const char* v = value("--source");
      if (!v) return usage();
      source = v;
    } else if (a == "--quality" || a == "--window" || a == "--threads") {
      const char* v = value(a.c_str());
      int n = 0;
      bool ok = v && (a == "--quality"  ? parse_int(v, 0, 11, &options.quality)
                      : a == "--window" ? parse_int(v, 10, 24, &options.lgwin)
                                        : parse_int(v, 0, 256, &n));
      if (!ok) return usage();
      if (a == "--threads") options.threads = static_cast<unsigned>(n);
    } else if (a == "--file") {
      const char* v = value("--file");
      if (!v) return usage();
      std::string spec = v;
      size_t eq = spec.find('=');
      if (eq == std::string::npos || eq < 2 || spec[0] != '/') return usage();
      extra.push_back({spec.substr(0, eq), spec.substr(eq + 1)});
    } else if (a.starts_with("--")) {
      return usage();
    } else {
      roots.emplace_back(a);
    }
  }
  if (blob.empty() || source.empty() || (roots.empty() && extra.empty())) return usage();
  if (std::filesystem::absolute(blob).string().find('\n') != std::string::npos) {
    std::fprintf(stderr, "kolmo_pack_assets: the blob path must not contain a line break\n");
    return 1;
  }

  auto start = std::chrono::steady_clock::now();
  std::string error;
  std::vector<pack::SourceFile> files;
  pack::PackResult packed;
  bool ok = pack::collect_files(roots, &files, &error);
  for (auto& f : extra) {
    if (ok && !std::filesystem::is_regular_file(f.file)) {
      error = "not a file: " + f.file.string();
      ok = false;
    }
    if (ok) pack::add_file(&files, std::move(f));
  }
  if (!ok || !pack::pack_files(files, options, &packed, &error)) {
    std::fprintf(stderr, "kolmo_pack_assets: %s\n", error.c_str());
    return 1;
  }
  if (!pack::write_file(blob, packed.blob, &error) ||
      !pack::write_file(source, pack::generate_index_source(packed, blob), &error)) {
    std::fprintf(stderr, "kolmo_pack_assets: %s\n", error.c_str());
    return 1;
  }
  uint64_t raw = 0;
  for (const auto& e : packed.entries) raw += e.raw_size;
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("kolmo_pack_assets: %zu files, %llu bytes -> %zu bytes in %.2f s\n",
              packed.entries.size(), static_cast<unsigned long long>(raw), packed.blob.size(),
              secs);
  return 0;
}
