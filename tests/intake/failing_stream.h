#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/unique_file.h"

namespace vellumix::test {

// A read-only stream that yields data and then fails with EIO, as a broken
// pipe or a failing disk does.
inline UniqueFile failing_stream(const std::string& data) {
  struct State {
    std::string data;
    std::size_t pos = 0;
  };
  cookie_io_functions_t io{};
  io.read = [](void* cookie, char* buf, std::size_t size) -> ssize_t {
    auto* s = static_cast<State*>(cookie);
    if (s->pos == s->data.size()) {
      errno = EIO;
      return -1;
    }
    const std::size_t n = std::min(size, s->data.size() - s->pos);
    std::memcpy(buf, s->data.data() + s->pos, n);
    s->pos += n;
    return static_cast<ssize_t>(n);
  };
  io.close = [](void* cookie) -> int {
    delete static_cast<State*>(cookie);
    return 0;
  };
  return UniqueFile(fopencookie(new State{data}, "r", io));
}

// A stream reading the bytes of data (zero bytes included).
inline UniqueFile memory_stream(const std::string& data) {
  std::FILE* f = std::tmpfile();
  if (f == nullptr) return UniqueFile();
  std::fwrite(data.data(), 1, data.size(), f);
  std::rewind(f);
  return UniqueFile(f);
}

}  // namespace vellumix::test
