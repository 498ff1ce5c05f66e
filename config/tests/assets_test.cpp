#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>

#include "kolmo/asset_pack.h"
#include "kolmo/config.h"

namespace kc = kolmo::config;

namespace {

// A small table like the packed one: sorted keys, brotli bodies.
class FixtureTable {
 public:
  explicit FixtureTable(std::vector<std::pair<std::string, std::string>> files) {
    std::sort(files.begin(), files.end());
    for (auto& [key, body] : files) {
      keys_.push_back(key);
      std::string c;
      EXPECT_TRUE(kc::pack::brotli_compress(body, 5, 18, &c));
      compressed_.push_back(c);
      sizes_.push_back(body.size());
    }
    for (size_t i = 0; i < keys_.size(); ++i)
      table_.push_back({keys_[i], compressed_[i], sizes_[i]});
  }
  std::span<const kc::Asset> table() const { return table_; }

 private:
  std::vector<std::string> keys_, compressed_;
  std::vector<size_t> sizes_;
  std::vector<kc::Asset> table_;
};

const FixtureTable& site() {
  static const FixtureTable t({
      {"/index.html", "START"},
      {"/print-window.html", "PRINT"},
      {"/doc/en/index.html", "DOC-EN"},
      {"/doc/en/tracks.html", "TRACKS"},
      {"/doc/en/tracks", "TRACKS-NOEXT"},  // a file without extension wins over .html
      {"/i18n/config.json", "{\"languages\":[]}"},
      {"/tex/old wood.png", "PNG-SPACE"},
      {"/tex/caf\xC3\xA9.png", "PNG-UTF8"},
      {"/tex/100%.png", "PNG-PERCENT"},
      {"/stars.txt", "STARS"},
      {"/kolmo.js", "JS"},
      {"/meshops.wasm", "WASM"},
  });
  return t;
}

struct Expect {
  const char* request;
  int status;
  const char* key;   // the entry that answers ("" for 404)
  const char* body;  // decoded body
};

}  // namespace

TEST(ResolveAsset, RequestTable) {
  const Expect cases[] = {
      // The start page.
      {"/", 200, "/index.html", "START"},
      {"", 200, "/index.html", "START"},
      {"/index.html", 200, "/index.html", "START"},
      {"/index.html#loadfromparent", 200, "/index.html", "START"},
      {"/?load=/plans/a.zvl", 200, "/index.html", "START"},
      // Folders and pages without ".html".
      {"/doc/en/", 200, "/doc/en/index.html", "DOC-EN"},
      {"/doc/en", 200, "/doc/en/index.html", "DOC-EN"},
      {"/doc/en/index", 200, "/doc/en/index.html", "DOC-EN"},
      {"/doc/en/tracks", 200, "/doc/en/tracks", "TRACKS-NOEXT"},
      {"doc/en/tracks.html", 200, "/doc/en/tracks.html", "TRACKS"},
      // Relative addresses resolve to root keys; query and fragment are cut.
      {"/i18n/config.json?v=3", 200, "/i18n/config.json", "{\"languages\":[]}"},
      {"/i18n/config.json#x", 200, "/i18n/config.json", "{\"languages\":[]}"},
      // Percent-decoding, including UTF-8 and a literal '%'.
      {"/tex/old%20wood.png", 200, "/tex/old wood.png", "PNG-SPACE"},
      {"/tex/caf%C3%A9.png", 200, "/tex/caf\xC3\xA9.png", "PNG-UTF8"},
      {"/tex/caf%c3%a9.png", 200, "/tex/caf\xC3\xA9.png", "PNG-UTF8"},
      {"/tex/100%25.png", 200, "/tex/100%.png", "PNG-PERCENT"},
      {"/tex/100%.png", 200, "/tex/100%.png", "PNG-PERCENT"},  // stray '%' kept
      // Invalid UTF-8 turns into U+FFFD and so names nothing (404: a file).
      {"/tex/caf%C3.png", 404, "", ""},
      {"/tex/caf%FF%FE.png", 404, "", ""},
      // Navigations to missing pages still get the start page...
      {"/some/where", 200, "/index.html", "START"},
      {"/missing.html", 200, "/index.html", "START"},
      {"/doc/xx/", 200, "/index.html", "START"},
      // ...but a missing file is a real "not found".
      {"/i18n/no-such-file.json", 404, "", ""},
      {"/tex/missing.png", 404, "", ""},
      {"/kolmo.js.map", 404, "", ""},
      // Dot segments never leave the tree, however they are spelled.
      {"/../index.html", 200, "/index.html", "START"},
      {"/../../../../etc/passwd", 200, "/index.html", "START"},
      {"/%2e%2e/%2E%2E/etc/passwd.txt", 404, "", ""},
      {"/doc/en/../../kolmo.js", 200, "/kolmo.js", "JS"},
      {"/doc/./en/./index.html", 200, "/doc/en/index.html", "DOC-EN"},
      {"/..", 200, "/index.html", "START"},
      {"//doc//en//", 200, "/doc/en/index.html", "DOC-EN"},
      {"/doc%2Fen%2Findex.html", 200, "/doc/en/index.html", "DOC-EN"},
      // No search by name and no case folding.
      {"/INDEX.HTML", 200, "/index.html", "START"},  // a navigation: start page
      {"/Kolmo.js", 404, "", ""},
      {"/en/index.html", 200, "/index.html", "START"},
      // The star catalogue under the address the interface layer uses.
      {"/lib/astronomy/stars.txt", 200, "/stars.txt", "STARS"},
      {"/stars.txt", 200, "/stars.txt", "STARS"},
      {"/lib/astronomy/other.txt", 404, "", ""},
      // Embedded NUL and control bytes simply name nothing.
      {"/kolmo.js%00.html", 200, "/index.html", "START"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto r = kc::resolve_asset_in(site().table(), c.request);
    EXPECT_EQ(r.status, c.status);
    ASSERT_TRUE(r.body);
    EXPECT_EQ(*r.body, c.body);
    if (c.status == 200) {
      EXPECT_EQ(r.path, c.key);
      EXPECT_EQ(r.content_type, kc::content_type_for(c.key));
    } else {
      EXPECT_EQ(r.content_type, "text/plain; charset=utf-8");
    }
  }
}

TEST(ResolveAsset, WithoutStartPageEverythingMissingIsNotFound) {
  FixtureTable t({{"/a.json", "A"}, {"/b.json", "B"}});
  EXPECT_EQ(kc::resolve_asset_in(t.table(), "/").status, 404);
  EXPECT_EQ(kc::resolve_asset_in(t.table(), "/nowhere").status, 404);
  EXPECT_EQ(kc::resolve_asset_in(t.table(), "/a.json").status, 200);
  EXPECT_EQ(kc::resolve_asset_in({}, "/").status, 404);
}

TEST(ResolveAsset, CorruptEntryIsNotServed) {
  const std::string junk = "\xff\xff\xff\xff not brotli";
  const kc::Asset table[] = {{"/index.html", junk, 20}};
  auto r = kc::resolve_asset_in(table, "/");
  EXPECT_NE(r.status, 200);
  EXPECT_TRUE(r.body && r.body->empty());

  // A valid stream whose recorded size is wrong is refused as well.
  std::string c;
  ASSERT_TRUE(kc::pack::brotli_compress("hello", 5, 18, &c));
  const kc::Asset short_size[] = {{"/index.html", c, 4}};
  const kc::Asset long_size[] = {{"/index.html", c, 6}};
  EXPECT_EQ(kc::decode_asset(short_size[0]), nullptr);
  EXPECT_EQ(kc::decode_asset(long_size[0]), nullptr);
}

std::string noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() % 16 + 'a');
  return s;
}

TEST(AssetCache, LargeEntriesAreDecodedOnceAndShared) {
  const std::string big = noise(1 << 20, 1);
  FixtureTable t({{"/big.js", big}, {"/small.js", "x"}});
  kc::AssetCache cache;
  const kc::Asset& entry = *kc::find_asset_in(t.table(), "/big.js");
  std::vector<std::shared_ptr<const std::string>> bodies(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < bodies.size(); ++i)
    threads.emplace_back([&, i] { bodies[i] = kc::decode_asset(entry, &cache); });
  for (auto& th : threads) th.join();
  for (const auto& b : bodies) {
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, big);
  }
  auto a = kc::resolve_asset_in(t.table(), "/big.js", &cache);
  auto b = kc::resolve_asset_in(t.table(), "/big.js", &cache);
  EXPECT_EQ(a.body.get(), b.body.get());
  EXPECT_EQ(cache.bytes(), big.size());
  // Small entries are decoded per request and not kept.
  kc::resolve_asset_in(t.table(), "/small.js", &cache);
  EXPECT_EQ(cache.bytes(), big.size());
  // Without a cache every request decodes its own copy.
  EXPECT_NE(kc::decode_asset(entry).get(), kc::decode_asset(entry).get());
}

TEST(AssetCache, EvictsTheLeastRecentlyUsedWithinItsBudget) {
  FixtureTable t({{"/a", noise(1000, 1)}, {"/b", noise(1000, 2)}, {"/c", noise(1000, 3)}});
  kc::AssetCache cache(2500, 100);  // room for two entries
  auto entry = [&](const char* key) { return *kc::find_asset_in(t.table(), key); };
  auto a1 = kc::decode_asset(entry("/a"), &cache);
  auto b1 = kc::decode_asset(entry("/b"), &cache);
  EXPECT_EQ(kc::decode_asset(entry("/a"), &cache), a1);  // "/a" is now the most recent
  kc::decode_asset(entry("/c"), &cache);                 // pushes out "/b"
  EXPECT_EQ(cache.bytes(), 2000u);
  EXPECT_EQ(kc::decode_asset(entry("/a"), &cache), a1);
  auto b2 = kc::decode_asset(entry("/b"), &cache);
  EXPECT_NE(b2, b1);
  EXPECT_EQ(*b2, *b1);

  // An entry larger than the whole budget is never kept.
  FixtureTable huge({{"/h", noise(5000, 4)}});
  auto h = *kc::find_asset_in(huge.table(), "/h");
  EXPECT_NE(kc::decode_asset(h, &cache), kc::decode_asset(h, &cache));
  EXPECT_LE(cache.bytes(), 2500u);
}

TEST(ContentType, ByExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/kolmo.js", "text/javascript; charset=utf-8"},
      {"/worker.MJS", "text/javascript; charset=utf-8"},
      {"/meshops.wasm", "application/wasm"},
      {"/i18n/config.json", "application/json"},
      {"/ixo.css", "text/css; charset=utf-8"},
      {"/index.html", "text/html; charset=utf-8"},
      {"/icons/a.svg", "image/svg+xml"},
      {"/tex/a.png", "image/png"},
      {"/tex/a.jpg", "image/jpeg"},
      {"/tex/a.jpeg", "image/jpeg"},
      {"/stars.txt", "text/plain; charset=utf-8"},
      {"/examples/a.zvl", "application/xml"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/fonts/a.ttf", "font/ttf"},
      {"/icons/icon.ico", "image/x-icon"},
      {"/a.gif", "image/gif"},
      {"/a.webp", "image/webp"},
      {"/a.xml", "application/xml"},
      {"/doc/a.md", "text/markdown; charset=utf-8"},
      {"/a.unknownext", "application/octet-stream"},
      {"/noext", "application/octet-stream"},
      {"/dir.js/noext", "application/octet-stream"},
      {"/.hidden", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(kc::content_type_for(c.path), c.type) << c.path;
}

TEST(EmbeddedTable, SortedUniqueAndHoldsTheStartPage) {
  auto table = kc::asset_table();
  ASSERT_FALSE(table.empty());
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].path.front(), '/');
    if (i) {
      EXPECT_LT(table[i - 1].path, table[i].path);
    }
    EXPECT_EQ(kc::find_asset(table[i].path), &table[i]);
  }
  EXPECT_EQ(kc::find_asset("index.html"), nullptr);  // keys keep their "/"

  auto start = kc::resolve_asset("/");
  ASSERT_EQ(start.status, 200);
  EXPECT_EQ(start.path, "/index.html");
  EXPECT_EQ(start.content_type, "text/html; charset=utf-8");
  EXPECT_NE(start.body->find("<title>Kolmo 5</title>"), std::string::npos);
  EXPECT_NE(start.body->find("id=\"base-style\""), std::string::npos);
  EXPECT_NE(
      start.body->find("Lade.../Loading.../Chargement.../\xE5\x8A\xA0\xE8\xBD\xBD\xE4\xB8\xAD..."),
      std::string::npos);
  EXPECT_NE(
      start.body->find("<script type=\"module\" crossorigin=\"use-credentials\" src=\"kolmo.js\">"),
      std::string::npos);
  EXPECT_EQ(kc::resolve_asset("/definitely-missing.json").status, 404);
}

// Whatever a page asks for, the answer is a table entry or a 404: never a path the
// table does not hold, never a crash (the sanitizer build runs this too).
TEST(ResolveAsset, ArbitraryRequestsStayInsideTheTable) {
  using namespace std::string_literals;
  const std::string alphabet = "/.%?#2eEfFcC3A9 ab\\\x00\xC3\xA9\xFF-lib"s;
  ASSERT_EQ(alphabet.size(), 27u);
  std::mt19937 rng(12345);
  std::set<std::string> keys;
  for (const auto& a : site().table()) keys.insert(std::string(a.path));
  for (int i = 0; i < 20000; ++i) {
    std::string request;
    const size_t n = rng() % 24;
    for (size_t k = 0; k < n; ++k) request.push_back(alphabet[rng() % alphabet.size()]);
    auto r = kc::resolve_asset_in(site().table(), request);
    ASSERT_TRUE(r.body) << request;
    if (r.status == 200) {
      ASSERT_TRUE(keys.count(r.path)) << request << " -> " << r.path;
    } else {
      ASSERT_EQ(r.status, 404) << request;
      ASSERT_TRUE(r.body->empty());
    }
  }
}
