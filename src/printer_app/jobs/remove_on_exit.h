#pragma once

// A file of the job's own that goes when the scope ends, whatever happened.
#include <unistd.h>

#include <string>
#include <utility>

namespace vellumix::printer_app {

class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
  ~RemoveOnExit() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;

 private:
  std::string path_;
};

}  // namespace vellumix::printer_app
