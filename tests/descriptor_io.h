// Whole reads and writes of a file descriptor, through interrupted calls and
// short counts: for the tests and the program launcher, which talk through
// pipes.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace rxk::test {

// Writes all `size` bytes; false when the descriptor takes no more.
inline bool writeExactly(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly `size` bytes; false at an early end.
inline bool readExactly(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace rxk::test
