#pragma once

// Bytes travel between the host and the web processes in anonymous memory files, so that no
// text encoding ever touches them. Header-only: the web-process module uses it as well and
// links nothing of the host.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace kolmo::shell {

// A new memory file named `name` holding the `size` bytes at `data`, or -1.
inline int bytes_to_memfd(const char* name, const void* data, size_t size) {
  int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) return -1;
  const auto* p = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n <= 0) {
      close(fd);
      return -1;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return fd;
}

// Reads the first `size` bytes of `fd` into `dst`, whatever its file position; false when fewer
// could be read.
inline bool read_memfd(int fd, void* dst, size_t size) {
  auto* p = static_cast<char*>(dst);
  size_t off = 0;
  while (off < size) {
    ssize_t n = pread(fd, p + off, size - off, static_cast<off_t>(off));
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace kolmo::shell
