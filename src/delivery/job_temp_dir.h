#pragma once

#include <cstdint>
#include <string>

#include "support/unique_fd.h"

namespace vellumix {

// The directory of one job's temporary files, inside the "GSTmp" directory:
// "vellumix-<pid>-<start>", mode 0700, made with the caller's identity (the
// account's), so that the converter's files are its own, out of sight of
// other jobs, and go with the job however it ends.
class JobTempDir {
 public:
  JobTempDir() = default;
  JobTempDir(JobTempDir&&) = default;
  JobTempDir& operator=(JobTempDir&&) = default;
  // A job that ends on the way (out of memory) leaves nothing here.
  ~JobTempDir() { remove(); }

  // Makes it in the directory base (links followed: the administrator's
  // setting). Invalid (errno set) when it could not be made.
  static JobTempDir create(const std::string& base);

  explicit operator bool() const { return static_cast<bool>(dir_); }
  const std::string& path() const { return path_; }
  // What the files in it take.
  std::uint64_t bytes() const;
  // Removes it with everything in it, with the caller's identity.
  void remove();

 private:
  UniqueFd parent_;
  UniqueFd dir_;
  std::string name_;
  std::string path_;
};

// "vellumix-": what the name of a job's temporary directory starts with.
inline constexpr char kTempDirPrefix[] = "vellumix-";

}  // namespace vellumix
