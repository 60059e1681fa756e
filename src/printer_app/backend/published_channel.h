#pragma once

// Where a backend run reports the PDF it published (one line, written by
// the backend's conversion once the PDF is whole; the line and its
// descriptor: backend_interface/published_report.h): a pipe, or a file
// kept in the state directory, whose report outlives a killed server so
// that the server started next records the PDF (kept_report.h).
#include <optional>
#include <string>

#include "backend_interface/published_report.h"
#include "base/unique_fd.h"

namespace vellumix::printer_app {

class PublishedChannel {
 public:
  // Both ends close-on-exec; false (errno set) when no pipe could be had.
  bool open();
  // The kept form: path made anew (in a directory only root may write),
  // its first line header; false (errno set) when it could not be made.
  bool open_kept(const std::string& path, const std::string& header);
  int write_end() const { return write_.get(); }
  void close_write_end() { write_.reset(); }
  // After the backend ended: the last report it wrote, if any. Never
  // blocks; reads at most a few kilobytes (of a kept file, from its start).
  std::optional<PublishedFile> take_report();

 private:
  UniqueFd read_;
  UniqueFd write_;
};

}  // namespace vellumix::printer_app
