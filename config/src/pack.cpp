// Build-time packing of the asset tree (see kolmo/asset_pack.h).
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "kolmo/asset_pack.h"

namespace kolmo::config::pack {
namespace {

namespace fs = std::filesystem;

bool read_file(const fs::path& path, std::string* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path.string();
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) {
    if (error) *error = "cannot read " + path.string();
    return false;
  }
  *out = std::move(ss).str();
  return true;
}

// A C++ string literal that reproduces `s` byte for byte. Octal escapes are
// used because they stop after three digits (hex escapes would swallow
// following hex characters).
std::string cpp_literal(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7f && c != '?') {  // '?' avoids trigraph surprises
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  out.push_back('"');
  return out;
}

// The blob path inside an assembler string, itself inside a C++ literal.
std::string asm_path(const fs::path& p) {
  std::string out;
  for (char c : p.string()) {
    if (c == '"' || c == '\\') out += "\\\\\\";  // \\ for C++, then \ for the assembler
    out.push_back(c);
  }
  return out;
}

uint64_t fnv1a(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

bool collect_files(const std::vector<fs::path>& roots, std::vector<SourceFile>* out,
                   std::string* error) {
  std::map<std::string, fs::path> by_key;
  for (const auto& root : roots) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) continue;
    fs::recursive_directory_iterator it(root, fs::directory_options::follow_directory_symlink, ec);
    if (ec) {
      if (error) *error = "cannot walk " + root.string() + ": " + ec.message();
      return false;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) {
        if (error) *error = "cannot walk " + root.string() + ": " + ec.message();
        return false;
      }
      const fs::path& p = it->path();
      if (p.filename().string().starts_with(".")) {
        if (it->is_directory(ec)) it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file(ec)) continue;
      std::string key = "/" + p.lexically_relative(root).generic_string();
      by_key[key] = p;  // later roots replace earlier ones
    }
  }
  out->clear();
  for (auto& [key, file] : by_key) out->push_back({key, file});
  return true;
}

bool add_file(std::vector<SourceFile>* files, SourceFile file) {
  if (file.key.size() < 2 || file.key.front() != '/') return false;
  auto it = std::lower_bound(files->begin(), files->end(), file.key,
                             [](const SourceFile& f, const std::string& k) { return f.key < k; });
  if (it != files->end() && it->key == file.key) {
    *it = std::move(file);
  } else {
    files->insert(it, std::move(file));
  }
  return true;
}

bool brotli_compress(std::string_view raw, int quality, int lgwin, std::string* out) {
  // A window larger than the input buys nothing, and the encoder's tables grow
  // with it: most assets are small, so this keeps packing fast.
  int fit = 10;
  while (fit < lgwin && (size_t{1} << fit) < raw.size() + 16) ++fit;
  lgwin = std::min(lgwin, fit);
  size_t bound = BrotliEncoderMaxCompressedSize(raw.size());
  if (bound == 0) bound = raw.size() + 1024;
  out->resize(bound);
  size_t size = bound;
  if (!BrotliEncoderCompress(quality, lgwin, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const uint8_t*>(raw.data()), &size,
                             reinterpret_cast<uint8_t*>(out->data())))
    return false;
  out->resize(size);
  return true;
}

bool brotli_decompress(std::string_view compressed, size_t expected_size, std::string* out) {
  out->resize(expected_size);
  size_t size = expected_size;
  auto rc = BrotliDecoderDecompress(compressed.size(),
                                    reinterpret_cast<const uint8_t*>(compressed.data()), &size,
                                    reinterpret_cast<uint8_t*>(out->data()));
  return rc == BROTLI_DECODER_RESULT_SUCCESS && size == expected_size;
}

bool pack_files(const std::vector<SourceFile>& files, const Options& options, PackResult* out,
                std::string* error) {
  std::vector<std::string> compressed(files.size());
  std::vector<uint64_t> raw_sizes(files.size());
  std::vector<std::string> errors(files.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};

  auto work = [&] {
    std::string raw;
    for (size_t i; !failed && (i = next.fetch_add(1)) < files.size();) {
      if (!read_file(files[i].file, &raw, &errors[i])) {
        failed = true;
        return;
      }
      raw_sizes[i] = raw.size();
      if (!brotli_compress(raw, options.quality, options.lgwin, &compressed[i])) {
        errors[i] = "cannot compress " + files[i].file.string();
        failed = true;
        return;
      }
    }
  };
  unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
  threads = std::clamp<unsigned>(threads, 1, 64);
  threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(files.size(), 1)));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  if (failed) {
    for (auto& e : errors)
      if (!e.empty()) {
        if (error) *error = e;
        break;
      }
    return false;
  }

  out->blob.clear();
  out->entries.clear();
  for (size_t i = 0; i < files.size(); ++i) {
    out->entries.push_back({files[i].key, out->blob.size(), compressed[i].size(), raw_sizes[i]});
    out->blob += compressed[i];
    std::string().swap(compressed[i]);
  }
  std::sort(out->entries.begin(), out->entries.end(),
            [](const PackedEntry& a, const PackedEntry& b) { return a.key < b.key; });
  return true;
}

std::string generate_index_source(const PackResult& packed, const fs::path& blob_path) {
  std::ostringstream s;
  s << "// Generated by kolmo_pack_assets from the asset folders; do not edit.\n"
    << "// Blob fingerprint " << std::hex << fnv1a(packed.blob) << std::dec << ", "
    << packed.blob.size() << " bytes, " << packed.entries.size() << " entries.\n"
    << "#include \"asset_index.h\"\n\n"
    << "__asm__(\".section .rodata.kolmo_assets,\\\"a\\\",@progbits\\n\"\n"
    << "        \".balign 16\\n\"\n"
    << "        \".globl kolmo_asset_blob\\n\"\n"
    << "        \".hidden kolmo_asset_blob\\n\"\n"
    << "        \".type kolmo_asset_blob, @object\\n\"\n"
    << "        \"kolmo_asset_blob:\\n\"\n"
    << "        \".incbin \\\"" << asm_path(fs::absolute(blob_path)) << "\\\"\\n\"\n"
    << "        \".byte 0\\n\"\n"
    << "        \".size kolmo_asset_blob, . - kolmo_asset_blob\\n\"\n"
    << "        \".previous\\n\");\n\n"
    << "extern \"C\" __attribute__((visibility(\"hidden\"))) const char kolmo_asset_blob[];\n\n"
    << "namespace kolmo::config::detail {\n\n"
    << "const PackedIndexEntry kAssetIndex[] = {\n";
  for (const auto& e : packed.entries) {
    s << "    {" << cpp_literal(e.key) << ", " << e.key.size() << "u, " << e.offset << "ull, "
      << e.compressed_size << "ull, " << e.raw_size << "ull},\n";
  }
  if (packed.entries.empty()) s << "    {\"\", 0u, 0ull, 0ull, 0ull},\n";
  s << "};\n\n"
    << "const size_t kAssetIndexCount = " << packed.entries.size() << ";\n\n"
    << "const char* asset_blob() { return kolmo_asset_blob; }\n\n"
    << "}  // namespace kolmo::config::detail\n";
  return s.str();
}

bool write_file(const fs::path& path, std::string_view content, std::string* error) {
  std::error_code ec;
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
      if (error) *error = "cannot write " + tmp.string();
      return false;
    }
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    if (error) *error = "cannot rename " + tmp.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace kolmo::config::pack
