#pragma once

// The backend's report of the PDF a job published, both ends in one place:
// the printer application hands the backend a pipe, or a file opened to
// append to only, on a fixed descriptor
// and names it in the environment; the backend writes one line there once
// the PDF is whole. The CUPS scheduler sets no such variable, so a job
// under CUPS writes nothing.
#include <sys/types.h>

#include <optional>
#include <string>

namespace vellumix {

// The environment variable that names the pipe's descriptor.
inline constexpr char kPublishedReportVariable[] = "VELLUMIX_PUBLISHED_FD";
// The descriptor the application puts the pipe on: above CUPS's back and
// side channels (3 and 4), which the backend's conversion closes.
inline constexpr int kPublishedReportFd = 5;

struct PublishedFile {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  uid_t owner = 0;
  long long birth_ns = 0;  // birth time; 0 where the file system keeps none
  std::string path;        // absolute

  bool operator==(const PublishedFile&) const = default;
};

// "VELLUMIX_PUBLISHED_FD=5", for the backend's environment.
std::string published_report_assignment();

// "published DEVICE INODE SIZE UID BIRTH PATH" (no line end), PATH with "%",
// spaces and control characters as %XX.
std::string published_line(const PublishedFile& file);

// The report of such a line, PATH decoded and absolute; nothing for any
// other line.
std::optional<PublishedFile> parse_published_line(const std::string& line);

// The backend's end: tells the application which PDF this job published,
// fd the published file and path its name, on the pipe the variable names.
// Without the variable, or when it names neither, nothing is written, and
// a failure to report never fails the job.
void report_published(int fd, const std::string& path) noexcept;

}  // namespace vellumix
