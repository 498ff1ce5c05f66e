#include "lib/memfd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kolmo::shell {
namespace {

TEST(MemoryFile, BytesComeBackWhole) {
  std::vector<uint8_t> bytes(3u * 1024u * 1024u + 17u);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131u + 7u);
  bytes[5] = 0;  // a zero byte is an ordinary byte
  int fd = bytes_to_memfd("kolmo-test", bytes.data(), bytes.size());
  ASSERT_GE(fd, 0);
  // Read from the start even though writing left the position at the end.
  std::vector<uint8_t> back(bytes.size());
  EXPECT_TRUE(read_memfd(fd, back.data(), back.size()));
  EXPECT_EQ(back, bytes);
  close(fd);
}

TEST(MemoryFile, EmptyAndShortFiles) {
  int fd = bytes_to_memfd("kolmo-test", nullptr, 0);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(read_memfd(fd, nullptr, 0));
  uint8_t one = 0;
  EXPECT_FALSE(read_memfd(fd, &one, 1));  // more than the file holds
  close(fd);

  const char text[] = "abc";
  fd = bytes_to_memfd("kolmo-test", text, 3);
  ASSERT_GE(fd, 0);
  char four[4] = {};
  EXPECT_FALSE(read_memfd(fd, four, 4));
  char three[3] = {};
  EXPECT_TRUE(read_memfd(fd, three, 3));
  EXPECT_EQ(std::string(three, 3), "abc");
  close(fd);
}

}  // namespace
}  // namespace kolmo::shell
