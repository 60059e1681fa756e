#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/process_tag.h"
#include "base/unique_fd.h"

namespace vellumix {

// The directory of one job's temporary files, inside the "GSTmp" directory:
// "vellumix-<pid>-<start>-<random>", mode 0700, made with the caller's
// identity (the account's), so that the converter's files are its own, out
// of sight of other jobs, and go with the job however it ends. Anyone may
// read the process id and start time in /proc; the random part keeps
// another account from making the directory first and so failing the job.
class JobTempDir {
 public:
  JobTempDir() = default;
  JobTempDir(JobTempDir&&) = default;
  JobTempDir& operator=(JobTempDir&&) = default;
  // A job that ends on the way (out of memory) leaves nothing here.
  ~JobTempDir() { remove(); }

  // Makes it in the directory base (links followed: the administrator's
  // setting); a name that is taken is tried again with new random bytes a
  // few times. Invalid (errno set) when it could not be made.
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

// The tag of the process that made a job's temporary directory of this
// name, random part and all, or of the "vellumix-<pid>-<start>" that
// backends made before the random part; nothing for any other name.
std::optional<ProcessTag> temp_dir_tag(const char* name);

}  // namespace vellumix
