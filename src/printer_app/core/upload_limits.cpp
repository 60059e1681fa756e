/*
 * Sets process-wide limits on descriptors and file size, and words the refusals of pictures, pages
 * and jobs that are too large. The descriptor limit is raised first and then read back, so the
 * client count rests on what the kernel granted and not on what was asked. The refusal functions
 * return an empty string for a fit, and raster_page_refusal combines the other two for one page at
 * a time.
 */
#include "printer_app/core/upload_limits.h"

#include <string>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>

#include "base/proc_file.h"
#include "base/unique_file.h"
#include "pdf_writer/picture_size.h"

namespace vellumix::printer_app {
namespace {

long proc_number_or(const char* path, long fallback) {
  return static_cast<long>(read_proc_number(path).value_or(fallback));
}

// Descriptors kept for the listeners, the log, the state file and the
// spool files of clients that are sending a document (an idle client holds
// one descriptor, its socket).
long reserved_descriptors(long descriptors) { return std::max(256L, descriptors / 16); }
// Each client is a thread: leave half of the machine's process ids to the
// rest of the system.
constexpr long kDescriptorTarget = 1L << 17;

}  // namespace

ClientCapacity raise_client_capacity() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  // Linux refuses a hard limit above nr_open even to root, so the target must not exceed it. 2^20
  // is assumed when the number cannot be read.
  const long nr_open = proc_number_or("/proc/sys/fs/nr_open", 1L << 20);
  const rlim_t wanted = static_cast<rlim_t>(std::min(kDescriptorTarget, nr_open));
  rlimit raised = limit;
  if (raised.rlim_max == RLIM_INFINITY || raised.rlim_max < wanted) {
    // Both ways into this branch end at the wanted number: an unlimited hard limit comes down to
    // it, a lower one goes up to it.
    raised.rlim_max = std::max<rlim_t>(wanted, limit.rlim_max == RLIM_INFINITY ? wanted : limit.rlim_max);
    raised.rlim_cur = raised.rlim_max;
    // Only root may raise the hard limit; otherwise the soft one goes up to it.
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) {
      raised = limit;
      raised.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &raised);
    }
  } else {
    // The hard limit is high enough here, so only the soft one moves, and a soft limit already
    // above the target keeps its value.
    raised.rlim_cur = std::max<rlim_t>(limit.rlim_cur, wanted);
    ::setrlimit(RLIMIT_NOFILE, &raised);
  }
  ::getrlimit(RLIMIT_NOFILE, &limit);
  ClientCapacity capacity;
  capacity.descriptors = static_cast<long>(limit.rlim_cur);
  // With 131072 descriptors 8192 are reserved and 122880 left for clients; with 1024 the reserve
  // is its minimum of 256, which leaves 768.
  const long by_descriptors = capacity.descriptors - reserved_descriptors(capacity.descriptors);
  const long pids = proc_number_or("/proc/sys/kernel/pid_max", 32768);
  const long threads = proc_number_or("/proc/sys/kernel/threads-max", pids);
  const long by_threads = std::min(pids, threads) / 2;
  // The scarcer resource decides: 122880 by descriptors but 16384 by threads gives 16384. The
  // floor of 16 also covers a descriptor limit below the reserve, where the difference is
  // negative.
  capacity.max_clients = static_cast<int>(std::max(16L, std::min(by_descriptors, by_threads)));
  return capacity;
}

bool limit_file_size(long long max_bytes, std::string& error) {
  // Ignored before the limit is set, so that no write can meet the limit while the signal's
  // default action would still end the process.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  // Only the soft limit changes. The hard one stays as it was, which lets a child lift the limit
  // again without privilege; where the hard limit is below max_bytes, it is the bound.
  limit.rlim_cur = static_cast<rlim_t>(max_bytes);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    error = "cannot limit the size of spooled documents";
    return false;
  }
  return true;
}

void release_file_size_limit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  // The signal's action has to be reset along with the limit, because an ignored signal stays
  // ignored across exec.
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, SIG_DFL);
}

std::optional<PictureSize> picture_size(const std::string& path, bool png) {
  // The "e" opens the file close-on-exec, so a backend started by another thread meanwhile does
  // not inherit the descriptor.
  const UniqueFile file(std::fopen(path.c_str(), "rbe"));
  if (!file) return std::nullopt;
  const std::optional<DeclaredSize> size = declared_picture_size(file.get(), png);
  if (!size) return std::nullopt;
  return PictureSize{size->width, size->height};
}

std::string size_refusal(long width, long height, int max_width, int max_height) {
  if (width <= max_width && height <= max_height) return {};
  char text[160];
  std::snprintf(text, sizeof text, "%ld x %ld pixels is larger than this server takes (%d x %d: max-image-width, max-image-height)",
                width, height, max_width, max_height);
  return text;
}

std::string job_pixels_refusal(unsigned long long job_pixels, long long max_job_pixels) {
  // The limit itself still fits. It must not be negative, as the cast would make a huge number of
  // it.
  if (job_pixels <= static_cast<unsigned long long>(max_job_pixels)) return {};
  return "more than " + std::to_string(max_job_pixels) + " pixels in one job (max-job-pixels)";
}

std::string raster_page_refusal(long width, long height, unsigned page, unsigned long long pixels_before,
                                const RasterLimits& limits) {
  // The sides are checked first because the product below relies on them. Pages count from 0, so a
  // limit of 3 lets pages 0 to 2 through and refuses page 3.
  std::string refusal = size_refusal(width, height, limits.max_width, limits.max_height);
  if (refusal.empty() && page >= static_cast<unsigned>(limits.max_pages))
    refusal = "more than " + std::to_string(limits.max_pages) + " pages (max-raster-pages)";
  if (!refusal.empty()) return "the raster document's " + refusal;
  // Within the size limit a page is at most 2^40 pixels: no overflow.
  refusal = job_pixels_refusal(pixels_before + static_cast<unsigned long long>(width) *
                                                   static_cast<unsigned long long>(height),
                               limits.max_job_pixels);
  return refusal.empty() ? refusal : "the raster document has " + refusal;
}

}  // namespace vellumix::printer_app
