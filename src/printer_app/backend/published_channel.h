#pragma once

// The pipe on which a backend run reports the PDF it published (one line,
// written by the backend's conversion once the PDF is whole; the line and
// its descriptor: backend_interface/published_report.h).
#include <optional>

#include "backend_interface/published_report.h"
#include "base/unique_fd.h"

namespace vellumix::printer_app {

class PublishedChannel {
 public:
  // Both ends close-on-exec; false (errno set) when no pipe could be had.
  bool open();
  int write_end() const { return write_.get(); }
  void close_write_end() { write_.reset(); }
  // After the backend ended: the last report it wrote, if any. Never
  // blocks; reads at most a few kilobytes.
  std::optional<PublishedFile> take_report();

 private:
  UniqueFd read_;
  UniqueFd write_;
};

}  // namespace vellumix::printer_app
