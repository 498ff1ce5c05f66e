// Build-time packing of the asset tree: collecting files from several roots,
// brotli-compressing them, and writing the blob plus the generated index source
// that the executable links. Used by the kolmo_pack_assets tool and its tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kolmo::config::pack {

struct SourceFile {
  std::string key;             // "/" + path relative to its root, '/'-separated
  std::filesystem::path file;  // where the bytes come from
};

// Walks the roots (missing roots are skipped) and returns the regular files,
// sorted by key. A file in a later root replaces one with the same key in an
// earlier root. Names beginning with "." (files and folders) are skipped.
bool collect_files(const std::vector<std::filesystem::path>& roots, std::vector<SourceFile>* out,
                   std::string* error);

// Adds (or replaces) one file under an explicit key, keeping `files` sorted.
// Returns false when the key does not begin with "/".
bool add_file(std::vector<SourceFile>* files, SourceFile file);

struct Options {
  int quality = 7;       // brotli quality 0..11 (9 and up is many times slower for little gain)
  int lgwin = 22;        // brotli window bits 10..24 (capped to the file size)
  unsigned threads = 0;  // 0: hardware concurrency
};

struct PackedEntry {
  std::string key;
  uint64_t offset = 0;  // into the blob
  uint64_t compressed_size = 0;
  uint64_t raw_size = 0;
};

struct PackResult {
  std::string blob;                  // all compressed streams, back to back
  std::vector<PackedEntry> entries;  // sorted by key
};

bool brotli_compress(std::string_view raw, int quality, int lgwin, std::string* out);
// Decodes a complete stream; fails when it is corrupt, truncated, or does not
// come to exactly expected_size bytes.
bool brotli_decompress(std::string_view compressed, size_t expected_size, std::string* out);

// Reads and compresses every file (in parallel).
bool pack_files(const std::vector<SourceFile>& files, const Options& options, PackResult* out,
                std::string* error);

// The C++ source that defines the index and pulls the blob in with .incbin.
std::string generate_index_source(const PackResult& packed, const std::filesystem::path& blob_path);

// Writes `content` to `path` (through a temporary file and a rename).
bool write_file(const std::filesystem::path& path, std::string_view content, std::string* error);

}  // namespace kolmo::config::pack
