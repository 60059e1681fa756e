#pragma once

// Bounds on what one client or one job can make the server hold: open
// connections, document bytes on disk, picture and raster page sizes.
#include <sys/types.h>

#include <optional>
#include <string>

namespace vellumix::printer_app {

struct ClientCapacity {
  long descriptors = 0;  // RLIMIT_NOFILE after raising it
  int max_clients = 0;   // for papplSystemSetMaxClients
};

// Raises the descriptor limit as far as the kernel lets this process (the
// hard limit needs CAP_SYS_RESOURCE), and says how many clients (a thread
// and a socket each, a spool file while they send) that carries without
// taking every process id of the machine.
ClientCapacity raise_client_capacity();

// No file this process writes grows past max_bytes: a document PAPPL spools
// or a raster stream that run-length codes expand fail with EFBIG instead
// of filling the disk. SIGXFSZ is ignored so that the write fails and the
// server stays up; a child resets both with release_file_size_limit().
bool limit_file_size(long long max_bytes, std::string& error);
void release_file_size_limit();  // async-signal-safe: between fork and exec

struct PictureSize {
  long width = 0;
  long height = 0;
};

// The pixel size a PNG or JPEG file declares in its header, read before any
// decoder allocates for it; nullopt when the header cannot be read.
std::optional<PictureSize> picture_size(const std::string& path, bool png);

// The reason a width × height picture or page is refused; empty when it fits.
std::string size_refusal(long width, long height, int max_width, int max_height);

// The reason a job that has come to job_pixels pixels (the page about to
// be converted included) is refused; empty when it fits.
std::string job_pixels_refusal(unsigned long long job_pixels, long long max_job_pixels);

// What a raster document may hold (AppSettings' limits).
struct RasterLimits {
  int max_width = 0;
  int max_height = 0;
  int max_pages = 0;
  long long max_job_pixels = 0;
};

// The reason page `page` (counted from 0) of a raster document, width ×
// height pixels, is refused, when the pages before it had pixels_before;
// empty when it fits. Checked before the page's lines reach the writer:
// run-length data expands a few bytes into a page.
std::string raster_page_refusal(long width, long height, unsigned page, unsigned long long pixels_before,
                                const RasterLimits& limits);

}  // namespace vellumix::printer_app
