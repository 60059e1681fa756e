// What the flushes of publishing a PDF cost: a job's output made as the
// backend makes it (a private file in the output directory, written, then
// renamed into place), timed with the flushes of the file and the
// directory, as the backend does them, and without them.
//
//   vellumix-bench-publish DIR [SIZE_KIB [REPS]]
//
// Prints one line per variant: median and spread of the wall time of the
// publication alone (the write is not counted), in milliseconds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/directory_fd.h"
#include "delivery/private_output.h"

namespace {

using Clock = std::chrono::steady_clock;

bool write_size(int fd, std::size_t size) {
  std::vector<char> block(64 * 1024, 'x');
  for (std::size_t done = 0; done < size;) {
    const std::size_t part = std::min(block.size(), size - done);
    const ssize_t n = ::write(fd, block.data(), part);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The publication without flushes: a private name, then the rename.
bool publish_unflushed(int dir_fd, int fd, const char* final_name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const char* name = ".#vellumix-bench";
  return ::linkat(AT_FDCWD, self.c_str(), dir_fd, name, AT_SYMLINK_FOLLOW) == 0 &&
         ::renameat(dir_fd, name, dir_fd, final_name) == 0;
}

void report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-28s median %8.3f ms  (%.3f-%.3f)\n", what, ms[ms.size() / 2], ms.front(), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [SIZE_KIB [REPS]]\n", argv[0]);
    return 2;
  }
  const std::size_t size = (argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1024) * 1024;
  const int reps = argc > 3 ? std::atoi(argv[3]) : 21;
  const vellumix::UniqueFd dir = vellumix::open_directory(argv[1]);
  if (!dir) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<double> flushed, unflushed;
  for (int i = 0; i < reps; ++i) {
    for (const bool flush : {true, false}) {
      vellumix::PrivateOutput out = vellumix::PrivateOutput::create(dir.get());
      if (!out || !write_size(out.fd(), size)) {
        std::perror("private output");
        return 1;
      }
      const auto start = Clock::now();
      const bool ok = flush ? out.publish("bench.pdf") == 0 : publish_unflushed(dir.get(), out.fd(), "bench.pdf");
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (!ok) {
        std::perror("publish");
        return 1;
      }
      (flush ? flushed : unflushed).push_back(ms);
    }
  }
  ::unlinkat(dir.get(), "bench.pdf", 0);
  std::printf("%s, %zu KiB, %d repetitions\n", argv[1], size / 1024, reps);
  report("with both flushes", flushed);
  report("rename only", unflushed);
  return 0;
}
