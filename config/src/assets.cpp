// The embedded asset table, the request resolver and the decode cache.
#include <brotli/decode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <unordered_map>

#include "asset_index.h"
#include "kolmo/config.h"

namespace kolmo::config {
namespace {

bool debug_enabled() {
  static const bool on = std::getenv("KOLMO_DEBUG") != nullptr;
  return on;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence at s[i], or 0 with *bad set to how many
// bytes form the invalid (maximal) prefix to replace.
size_t utf8_sequence(std::string_view s, size_t i, size_t* bad) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      *bad = k;
      return 0;
    }
    unsigned char d = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (d < l || d > h) {
      *bad = k;
      return 0;
    }
  }
  return need + 1;
}

// Percent-decodes; a '%' not followed by two hex digits stays as it is. Bytes
// that do not form valid UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view in) {
  std::string bytes;
  bytes.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 &&
        hex_value(in[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      bytes.push_back(in[i]);
    }
  }
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t bad = 0;
    size_t n = utf8_sequence(bytes, i, &bad);
    if (n) {
      out.append(bytes, i, n);
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

// Drops "." and empty segments and applies ".." (never above the root), so no
// spelling of a request can name something outside the asset tree.
std::string normalise_segments(std::string_view p) {
  std::vector<std::string_view> segs;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view seg = p.substr(i, j - i);
    if (seg == "..") {
      if (!segs.empty()) segs.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segs.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (auto s : segs) {
    if (!out.empty()) out.push_back('/');
    out.append(s);
  }
  return out;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The extension of the last segment, lower case and without the dot ("" when none;
// a leading dot as in ".hidden" is no extension).
std::string extension_of(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return lower_ascii(last.substr(dot + 1));
}

constexpr std::string_view kStarsRequested = "lib/astronomy/stars.txt";
constexpr std::string_view kStarsStored = "stars.txt";

std::vector<Asset> build_table() {
  std::vector<Asset> table;
  table.reserve(detail::kAssetIndexCount);
  const char* blob = detail::asset_blob();
  for (size_t i = 0; i < detail::kAssetIndexCount; ++i) {
    const auto& e = detail::kAssetIndex[i];
    table.push_back(Asset{std::string_view(e.path, e.path_len),
                          std::string_view(blob + e.offset, e.compressed_size),
                          static_cast<size_t>(e.raw_size)});
  }
  return table;
}

ResolvedAsset not_found(std::string path) {
  return ResolvedAsset{std::move(path), "text/plain; charset=utf-8",
                       std::make_shared<const std::string>(), 404};
}

}  // namespace

std::span<const Asset> asset_table() {
  static const std::vector<Asset> table = build_table();
  return table;
}

const Asset* find_asset_in(std::span<const Asset> table, std::string_view key) {
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const Asset& a, std::string_view k) { return a.path < k; });
  if (it == table.end() || it->path != key) return nullptr;
  return &*it;
}

const Asset* find_asset(std::string_view key) { return find_asset_in(asset_table(), key); }

struct AssetCache::Impl {
  struct Item {
    const void* key;
    size_t compressed_size;
    std::shared_ptr<const std::string> body;
  };
  size_t budget, min_entry;
  mutable std::mutex mu;
  mutable std::list<Item> lru;  // most recent first
  std::unordered_map<const void*, std::list<Item>::iterator> map;
  size_t bytes = 0;
};

AssetCache::AssetCache(size_t budget_bytes, size_t min_entry) : impl_(std::make_unique<Impl>()) {
  impl_->budget = budget_bytes;
  impl_->min_entry = min_entry;
}

AssetCache::~AssetCache() = default;

bool AssetCache::wants(const Asset& asset) const {
  return asset.raw_size >= impl_->min_entry && asset.raw_size <= impl_->budget;
}

std::shared_ptr<const std::string> AssetCache::find(const Asset& asset) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->map.find(asset.compressed.data());
  if (it == impl_->map.end() || it->second->compressed_size != asset.compressed.size() ||
      it->second->body->size() != asset.raw_size)
    return nullptr;
  impl_->lru.splice(impl_->lru.begin(), impl_->lru, it->second);
  return it->second->body;
}

void AssetCache::store(const Asset& asset, std::shared_ptr<const std::string> body) {
  if (!body || body->size() > impl_->budget) return;
  std::lock_guard lock(impl_->mu);
  const void* key = asset.compressed.data();
  if (auto it = impl_->map.find(key); it != impl_->map.end()) {
    impl_->bytes -= it->second->body->size();
    impl_->lru.erase(it->second);
    impl_->map.erase(it);
  }
  impl_->lru.push_front({key, asset.compressed.size(), std::move(body)});
  impl_->map[key] = impl_->lru.begin();
  impl_->bytes += impl_->lru.front().body->size();
  while (impl_->bytes > impl_->budget) {
    impl_->bytes -= impl_->lru.back().body->size();
    impl_->map.erase(impl_->lru.back().key);
    impl_->lru.pop_back();
  }
}

size_t AssetCache::bytes() const {
  std::lock_guard lock(impl_->mu);
  return impl_->bytes;
}

std::shared_ptr<const std::string> decode_asset(const Asset& asset, AssetCache* cache) {
  const bool cacheable = cache && cache->wants(asset);
  if (cacheable) {
    if (auto hit = cache->find(asset)) return hit;
  }
  auto body = std::make_shared<std::string>();
  body->resize(asset.raw_size);
  size_t decoded = asset.raw_size;
  // A stream longer than recorded does not fit and is reported as a failure.
  auto rc = BrotliDecoderDecompress(asset.compressed.size(),
                                    reinterpret_cast<const uint8_t*>(asset.compressed.data()),
                                    &decoded, reinterpret_cast<uint8_t*>(body->data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.raw_size) return nullptr;
  std::shared_ptr<const std::string> result = std::move(body);
  if (cacheable) cache->store(asset, result);
  return result;
}

ResolvedAsset resolve_asset_in(std::span<const Asset> table, std::string_view request_path,
                               AssetCache* cache) {
  // 1. Path without query and fragment, one trailing "/" removed.
  std::string_view raw = request_path.substr(0, request_path.find_first_of("?#"));
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  // 2. Percent-decoded (invalid UTF-8 replaced), then 3. dot segments applied;
  // an empty path means the start page.
  std::string p = normalise_segments(percent_decode_lossy(raw));
  if (p.empty()) p = "index.html";
  if (p == kStarsRequested && !find_asset_in(table, "/" + p)) p = kStarsStored;

  // 4. The path itself, with ".html", as a folder with "index.html".
  const Asset* hit = nullptr;
  for (const std::string& candidate : {"/" + p, "/" + p + ".html", "/" + p + "/index.html"}) {
    if ((hit = find_asset_in(table, candidate))) break;
  }
  if (!hit) {
    // A request for a file (an extension other than .html) that is missing gets
    // a real 404, so a fetch of a data file never mistakes the start page for it.
    const std::string ext = extension_of(p);
    if (!ext.empty() && ext != "html") {
      if (debug_enabled()) std::fprintf(stderr, "kolmo-shell: Asset `%s` not found\n", p.c_str());
      return not_found("/" + p);
    }
    if (debug_enabled())
      std::fprintf(stderr, "kolmo-shell: Asset `%s` not found; fallback to index.html\n",
                   p.c_str());
    hit = find_asset_in(table, "/index.html");
    if (!hit) return not_found("/" + p);  // 5.
  }

  // 6. Decoded bytes with the content type of the entry's own name.
  auto body = decode_asset(*hit, cache);
  if (!body) {
    std::fprintf(stderr, "kolmo-shell: asset `%.*s` could not be decoded\n",
                 static_cast<int>(hit->path.size()), hit->path.data());
    return ResolvedAsset{std::string(hit->path), "text/plain; charset=utf-8",
                         std::make_shared<const std::string>(), 500};
  }
  return ResolvedAsset{std::string(hit->path), content_type_for(hit->path), std::move(body), 200};
}

ResolvedAsset resolve_asset(std::string_view request_path) {
  // The embedded table lives as long as the process, and so does its cache.
  static AssetCache* cache = new AssetCache();
  return resolve_asset_in(asset_table(), request_path, cache);
}

std::string content_type_for(std::string_view path) {
  static const std::unordered_map<std::string, std::string> types = {
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"wasm", "application/wasm"},
      {"json", "application/json"},
      {"css", "text/css; charset=utf-8"},
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"txt", "text/plain; charset=utf-8"},
      {"md", "text/markdown; charset=utf-8"},
      {"xml", "application/xml"},
      {"zvl", "application/xml"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"map", "application/json"},
  };
  auto it = types.find(extension_of(path));
  return it == types.end() ? "application/octet-stream" : it->second;
}

}  // namespace kolmo::config
