// The index the asset packer generates; only the table code includes this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kolmo::config::detail {

struct PackedIndexEntry {
  const char* path;
  uint32_t path_len;
  uint64_t offset;
  uint64_t compressed_size;
  uint64_t raw_size;
};

extern const PackedIndexEntry kAssetIndex[];
extern const size_t kAssetIndexCount;
const char* asset_blob();

}  // namespace kolmo::config::detail
