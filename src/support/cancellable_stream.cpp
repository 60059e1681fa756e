#include "support/cancellable_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "support/cancellation.h"

namespace vellumix {
namespace {

constexpr int kPipeSize = 1024 * 1024;

struct Source {
  UniqueFd fd;
  static constexpr std::size_t kBufferSize = 64 * 1024;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
};

ssize_t read_source(void* cookie, char* data, std::size_t size) {
  Source& source = *static_cast<Source*>(cookie);
  for (;;) {
    if (job_cancelled() || wait_for_input(source.fd.get()) == Wake::Cancelled) {
      errno = EINTR;
      return -1;
    }
    const ssize_t n = ::read(source.fd.get(), data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The one cancellable stream open at a time (one job per process), so
// that its descriptor can be found from the stream.
std::FILE* g_stream = nullptr;
Source* g_source = nullptr;

int close_source(void* cookie) {
  if (cookie == g_source) {
    g_stream = nullptr;
    g_source = nullptr;
  }
  delete static_cast<Source*>(cookie);
  return 0;
}

}  // namespace

UniqueFile open_cancellable_stream(UniqueFd fd) {
  if (!fd) return {};
  struct stat st;
  const bool status_known = ::fstat(fd.get(), &st) == 0;
  // A directory opens for reading, but every read of it fails: that would
  // make an empty document, which converts to a PDF without pages.
  if (status_known && S_ISDIR(st.st_mode)) return {};
  if (status_known && S_ISREG(st.st_mode)) {
    // A regular file never waits for a writer, so its copy ends by itself
    // in moments and the check after the intake catches a cancellation. A
    // plain stream reads it straight into the reader's block; a cookie
    // stream would copy every byte once more through its own buffer.
    UniqueFile plain(::fdopen(fd.get(), "rb"));
    if (plain) fd.release();
    return plain;
  }
  if (::fstat(fd.get(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    // A larger pipe lets the sender run ahead further: fewer, larger reads
    // and fewer switches between the two processes. Best effort.
    ::fcntl(fd.get(), F_SETPIPE_SZ, kPipeSize);
  }
  auto source = std::make_unique<Source>();
  source->fd = std::move(fd);
  UniqueFile stream(::fopencookie(source.get(), "rb", {read_source, nullptr, nullptr, close_source}));
  if (!stream) return {};
  Source* owned = source.release();  // the stream's close releases it
  // The buffer lives until close_source, which stdio calls last.
  std::setvbuf(stream.get(), owned->buffer.get(), _IOFBF, Source::kBufferSize);
  g_stream = stream.get();
  g_source = owned;
  return stream;
}

bool read_cancellable(std::FILE* stream, char* data, std::size_t size, std::size_t& count, bool& failed) {
  count = 0;
  failed = false;
  if (stream == nullptr || stream != g_stream) return false;
  while (count < size) {
    const ssize_t n = read_source(g_source, data + count, size - count);
    if (n == 0) break;
    if (n < 0) {
      failed = true;
      break;
    }
    count += static_cast<std::size_t>(n);
  }
  return true;
}

int stream_descriptor(std::FILE* stream) {
  if (stream != nullptr && stream == g_stream) return g_source->fd.get();
  return stream != nullptr ? ::fileno(stream) : -1;
}

}  // namespace vellumix
