#pragma once

// A small tmpfs mounted on a directory for the length of a test: a real
// file system that fills up.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "common/test_helpers.h"

namespace vellumix::e2e {

class SmallTmpfs {
 public:
  // Mounts a tmpfs of size bytes on path (made if missing).
  SmallTmpfs(const std::string& path, std::size_t size) : path_(path) {
    test::make_dirs(path);
    const std::string options = "size=" + std::to_string(size) + ",mode=0755";
    if (::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      error_ = std::string("the kernel refused to mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  // Why it is not mounted, or nothing.
  std::optional<std::string> error() const {
    if (mounted_) return std::nullopt;
    return error_;
  }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

// Why this test cannot mount file systems, or nothing.
inline std::optional<std::string> cannot_mount() {
  if (!test::running_as_root()) return "needs root to mount a small tmpfs";
  return std::nullopt;
}

}  // namespace vellumix::e2e
