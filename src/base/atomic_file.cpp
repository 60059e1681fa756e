#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vellumix {
namespace {

// The directory open for reading, which fsync needs; a path descriptor
// cannot be flushed.
UniqueFd readable_directory(int dir_fd) {
  return UniqueFd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool flushed(int fd) {
  // A file system without flushes (EINVAL) has nothing to flush.
  return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

}  // namespace

AtomicFile AtomicFile::create(int dir_fd, std::string private_name, Form form) {
  AtomicFile out;
  out.dir_.reset(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
  if (!out.dir_) return out;
  dir_fd = out.dir_.get();
  out.name_ = std::move(private_name);
  // Unnamed files need /proc to get a name later.
  if (form == Form::unnamed_first && ::access("/proc/self/fd", X_OK) == 0) {
    out.file_.reset(::openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (out.file_) {
      out.unnamed_ = true;
      return out;
    }
    // Refused by the file system (NFS, some FUSE and older overlay file
    // systems): the named form.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return out;
  }
  out.file_.reset(::openat(dir_fd, out.name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  out.named_ = static_cast<bool>(out.file_);
  return out;
}

int AtomicFile::publish(const char* final_name, bool file_flushed) {
  const int dir_fd = dir_.get();
  if (!file_flushed && !flushed(file_.get())) return errno;
  if (!named_) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file_.get());
    if (::linkat(AT_FDCWD, self, dir_fd, name_.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
    named_ = true;
  }
  if (::renameat(dir_fd, name_.c_str(), dir_fd, final_name) != 0) return errno;
  named_ = false;
  const UniqueFd dir = readable_directory(dir_fd);
  // A directory the caller may search but not read cannot be opened to
  // flush it: the rename stands, as it does after any rename there.
  if (dir && !flushed(dir.get())) return errno;
  return 0;
}

void AtomicFile::discard() {
  const int dir_fd = dir_.get();
  if (!file_) return;
  // Looked for whatever this process knows: a child may have named it.
  named_ = false;
  struct stat open_file, named;
  if (::fstat(file_.get(), &open_file) != 0 || ::fstatat(dir_fd, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return;
  }
  if (open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino) ::unlinkat(dir_fd, name_.c_str(), 0);
}

int replace_file(const std::string& path, std::string_view data) {
  const std::size_t slash = path.rfind('/');
  const std::string dir_path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const UniqueFd dir(::open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return errno;
  const std::string private_name = name + ".new";
  ::unlinkat(dir.get(), private_name.c_str(), 0);
  AtomicFile file = AtomicFile::create(dir.get(), private_name);
  if (!file) return errno;
  if (!write_all(file.fd(), data.data(), data.size())) return errno;
  return file.publish(name.c_str());
}

}  // namespace vellumix
