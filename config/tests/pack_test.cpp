#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "kolmo/asset_pack.h"
#include "kolmo/config.h"
#include "temp_dir.h"

namespace kc = kolmo::config;
namespace pack = kolmo::config::pack;
namespace fs = std::filesystem;

namespace {

using kolmo::config::testing::TempDir;

void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

}  // namespace

TEST(Packer, RoundTripOfATreeWithOverrides) {
  TempDir tmp;
  const fs::path a = tmp.path() / "assets", b = tmp.path() / "ui-dist";
  std::map<std::string, std::string> expected = {
      {"/index.html", "<!DOCTYPE html><title>x</title>"},
      {"/empty.txt", ""},
      {"/doc/en/index.html", std::string(100000, 'a') + "tail"},
      {"/tex/old wood.png", random_bytes(70000, 1)},  // incompressible
      {"/tex/caf\xC3\xA9 \"q\" \\b.png", random_bytes(10, 2)},
      {"/modules/deep/er/still/config.json", "{\"catalogue\":\"final_x.json\"}"},
  };
  for (const auto& [key, bytes] : expected) write(a / key.substr(1), bytes);
  // The second root overrides one file and adds another.
  write(a / "kolmo.js", "old bundle");
  write(b / "kolmo.js", "new bundle");
  write(b / "meshops.wasm", std::string("\0asm\1\0\0\0", 8));
  expected["/kolmo.js"] = "new bundle";
  expected["/meshops.wasm"] = std::string("\0asm\1\0\0\0", 8);
  // Hidden files and folders stay out.
  write(a / ".gitkeep", "");
  write(a / ".cache" / "x.bin", "x");
  write(a / "doc" / ".DS_Store", "x");

  std::vector<pack::SourceFile> files;
  std::string error;
  ASSERT_TRUE(pack::collect_files({a, b, tmp.path() / "missing-root"}, &files, &error)) << error;
  // Single files from elsewhere join under their own keys, replacing root files.
  write(tmp.path() / "wasm" / "meshops.wasm", "real module");
  write(tmp.path() / "wasm" / "aaa.wasm", "first");
  EXPECT_TRUE(pack::add_file(&files, {"/meshops.wasm", tmp.path() / "wasm" / "meshops.wasm"}));
  EXPECT_TRUE(pack::add_file(&files, {"/aaa.wasm", tmp.path() / "wasm" / "aaa.wasm"}));
  EXPECT_FALSE(pack::add_file(&files, {"no-slash.wasm", tmp.path() / "wasm" / "aaa.wasm"}));
  expected["/meshops.wasm"] = "real module";
  expected["/aaa.wasm"] = "first";
  pack::PackResult packed;
  pack::Options options;
  options.threads = 3;
  ASSERT_TRUE(pack::pack_files(files, options, &packed, &error)) << error;

  ASSERT_EQ(packed.entries.size(), expected.size());
  auto want = expected.begin();
  uint64_t end = 0;
  for (const auto& e : packed.entries) {
    EXPECT_EQ(e.key, want->first);
    ASSERT_LE(e.offset + e.compressed_size, packed.blob.size());
    end = std::max(end, e.offset + e.compressed_size);
    std::string decoded;
    ASSERT_TRUE(pack::brotli_decompress(
        std::string_view(packed.blob).substr(e.offset, e.compressed_size), e.raw_size, &decoded))
        << e.key;
    EXPECT_EQ(decoded, want->second) << e.key;
    ++want;
  }
  EXPECT_EQ(end, packed.blob.size());

  // The generated index names every key, byte for byte, in order.
  const std::string source = pack::generate_index_source(packed, tmp.path() / "assets.bin");
  EXPECT_NE(source.find(".incbin"), std::string::npos);
  EXPECT_NE(source.find("kAssetIndexCount = " + std::to_string(expected.size()) + ";"),
            std::string::npos);
  EXPECT_NE(source.find("\"/tex/caf\\303\\251 \\\"q\\\" \\\\b.png\""), std::string::npos);
}

TEST(Packer, EmptyRootsGiveAnEmptyButValidIndex) {
  TempDir tmp;
  std::vector<pack::SourceFile> files;
  std::string error;
  ASSERT_TRUE(pack::collect_files({tmp.path()}, &files, &error));
  EXPECT_TRUE(files.empty());
  pack::PackResult packed;
  ASSERT_TRUE(pack::pack_files(files, {}, &packed, &error));
  EXPECT_TRUE(packed.blob.empty());
  EXPECT_NE(pack::generate_index_source(packed, tmp.path() / "b.bin").find("kAssetIndexCount = 0;"),
            std::string::npos);
}

TEST(Packer, UnreadableFileFailsWithItsName) {
  std::vector<pack::SourceFile> files = {{"/gone.txt", "/nonexistent/kolmo/gone.txt"}};
  pack::PackResult packed;
  std::string error;
  EXPECT_FALSE(pack::pack_files(files, {}, &packed, &error));
  EXPECT_NE(error.find("gone.txt"), std::string::npos);
}

TEST(Packer, DecompressRejectsDamagedStreams) {
  const std::string raw = random_bytes(5000, 7) + std::string(5000, 'z');
  std::string c, out;
  ASSERT_TRUE(pack::brotli_compress(raw, 9, 22, &c));
  EXPECT_TRUE(pack::brotli_decompress(c, raw.size(), &out));
  EXPECT_EQ(out, raw);
  EXPECT_FALSE(pack::brotli_decompress(c.substr(0, c.size() / 2), raw.size(), &out));
  EXPECT_FALSE(pack::brotli_decompress(c, raw.size() - 1, &out));
  EXPECT_FALSE(pack::brotli_decompress(c, raw.size() + 1, &out));
}

#ifdef KOLMO_TEST_ASSET_ROOTS
// The table linked into the library is exactly the asset folders as they are on
// disk now: every file, every byte, later roots winning.
TEST(EmbeddedTable, MatchesTheAssetFolders) {
  std::vector<fs::path> roots;
  std::stringstream list(KOLMO_TEST_ASSET_ROOTS);
  for (std::string root; std::getline(list, root, '|');) roots.emplace_back(root);
  std::vector<pack::SourceFile> files;
  std::string error;
  ASSERT_TRUE(pack::collect_files(roots, &files, &error)) << error;
  std::stringstream extra(KOLMO_TEST_ASSET_FILES);
  for (std::string file; std::getline(extra, file, '|');) {
    if (!file.empty()) pack::add_file(&files, {"/" + fs::path(file).filename().string(), file});
  }
  auto table = kc::asset_table();
  ASSERT_EQ(table.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(table[i].path, files[i].key);
    auto body = kc::decode_asset(table[i]);
    ASSERT_TRUE(body) << files[i].key;
    EXPECT_TRUE(*body == read(files[i].file)) << files[i].key;
  }
}
#endif
