// Request-path costs of the host: serving assets, checking capabilities and scopes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <random>

#include "kolmo/asset_pack.h"
#include "kolmo/config.h"

namespace kc = kolmo::config;

namespace {

// A script bundle of the real one's size: identifier-like text that compresses
// about as well as minified code.
std::string bundle_like(size_t size) {
  static const char* words[] = {"function", "return", "const",   "this.", "=>",  "if(", "){", "}",
                                "null",     "model",  "element", "track", "0.5", ",",   ";"};
  std::mt19937 rng(3);
  std::string s;
  while (s.size() < size) {
    s += words[rng() % 15];
    if (rng() % 3 == 0) s += std::to_string(rng() % 1000);
  }
  s.resize(size);
  return s;
}

struct Fixture {
  std::vector<std::string> keys, compressed;
  std::vector<kc::Asset> table;
  Fixture() {
    std::vector<std::pair<std::string, std::string>> files = {
        {"/i18n/en.json", bundle_like(40000)},  // keys in table order
        {"/index.html", std::string(3000, 'h')},
        {"/kolmo.js", bundle_like(2700000)},
    };
    for (auto& [k, body] : files) {
      std::string c;
      kc::pack::brotli_compress(body, 7, 22, &c);
      keys.push_back(k);
      compressed.push_back(c);
    }
    for (size_t i = 0; i < files.size(); ++i)
      table.push_back({keys[i], compressed[i], files[i].second.size()});
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_DecodeBundleUncached(benchmark::State& state) {
  const auto& a = *kc::find_asset_in(fixture().table, "/kolmo.js");
  std::string out;
  for (auto _ : state) {
    kc::pack::brotli_decompress(a.compressed, a.raw_size, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(a.raw_size));
}
BENCHMARK(BM_DecodeBundleUncached)->Unit(benchmark::kMillisecond);

void BM_ResolveBundleCached(benchmark::State& state) {
  kc::AssetCache cache;
  for (auto _ : state)
    benchmark::DoNotOptimize(kc::resolve_asset_in(fixture().table, "/kolmo.js", &cache));
}
BENCHMARK(BM_ResolveBundleCached)->Unit(benchmark::kMicrosecond);

void BM_ResolveSmallJson(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(kc::resolve_asset_in(fixture().table, "/i18n/en.json?v=1"));
}
BENCHMARK(BM_ResolveSmallJson)->Unit(benchmark::kMicrosecond);

void BM_CommandAllowed(benchmark::State& state) {
  kc::AppContext ctx;
  kc::build_app_context(&ctx, nullptr);
  const std::string origin = kc::app_origin();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        kc::command_allowed(ctx, "tab-1712345678901", origin, "window", "set_title"));
}
BENCHMARK(BM_CommandAllowed);

void BM_FsScopeAllows(benchmark::State& state) {
  kc::FsScope scope;
  const auto tmp = std::filesystem::temp_directory_path();
  scope.allow_directory(tmp.string(), true);
  for (int i = 0; i < 20; ++i)
    scope.allow_file("/home/user/plans/plan" + std::to_string(i) + ".zvl");
  const std::string path = (tmp / "kolmo-bench" / "settings.json").string();
  for (auto _ : state) benchmark::DoNotOptimize(scope.allows(path));
}
BENCHMARK(BM_FsScopeAllows)->Unit(benchmark::kMicrosecond);

// A path of state.range(0) existing nested folders: the check walks the path once.
void BM_FsScopeDeepPath(benchmark::State& state) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kolmo-bench-deep-XXXXXX").string();
  const std::string root = mkdtemp(tmpl.data());
  std::string path = root;
  for (int64_t i = 0; i < state.range(0); ++i) path += "/d";
  std::filesystem::create_directories(path);
  kc::FsScope scope;
  scope.allow_directory(root, true);
  path += "/settings.json";
  for (auto _ : state) benchmark::DoNotOptimize(scope.allows(path));
  state.SetComplexityN(state.range(0));
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_FsScopeDeepPath)->RangeMultiplier(4)->Range(16, 256)->Complexity()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
