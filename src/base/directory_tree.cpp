/*
 * Removes, lists and sizes directory trees through open descriptors, so each level is reached from
 * the one above it. Both recursive walks list a dup of the directory they are given and open
 * subdirectories with open_level. Removal works from the bottom up, since a directory can go only
 * once it is empty.
 */
#include "base/directory_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"

namespace vellumix {
namespace {

// Deeper trees than this are not what a converter makes; their rest stays.
constexpr int kMaxDepth = 32;

// A stream over the entries of the directory open as fd (which it takes).
class Entries {
 public:
  explicit Entries(UniqueFd fd) : dir_(fd ? ::fdopendir(fd.get()) : nullptr) {
    // fdopendir owns the descriptor only when it succeeds: then closedir closes it, and otherwise
    // fd keeps it.
    if (dir_ != nullptr) (void)fd.release();
  }
  ~Entries() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  Entries(const Entries&) = delete;
  Entries& operator=(const Entries&) = delete;

  bool open() const { return dir_ != nullptr; }
  int fd() const { return ::dirfd(dir_); }
  // The next name other than "." and ".."; nullptr at the end.
  const char* next() {
    while (const dirent* e = ::readdir(dir_)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) return e->d_name;
    }
    return nullptr;
  }

 private:
  DIR* dir_;
};

UniqueFd open_level(int dir_fd, const char* name) {
  return UniqueFd(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool empty_tree(int dir_fd, int depth) {
  // The top directory is depth 1, so one at depth 33 stays, and with it the 32 above it.
  if (depth > kMaxDepth) return false;
  // The dup shares its offset with dir_fd, hence the rewind before the first read.
  Entries entries(UniqueFd(::dup(dir_fd)));
  if (!entries.open()) return false;
  ::lseek(entries.fd(), 0, SEEK_SET);
  bool all = true;
  while (const char* name = entries.next()) {
    if (::unlinkat(entries.fd(), name, 0) == 0 || errno == ENOENT) continue;
    // Linux answers EISDIR for a directory, POSIX allows EPERM; a file refused with EPERM then
    // fails in open_level and counts as left.
    if (errno != EISDIR && errno != EPERM) {
      all = false;
      continue;
    }
    const UniqueFd sub = open_level(entries.fd(), name);
    if (!sub || !empty_tree(sub.get(), depth + 1) || (::unlinkat(entries.fd(), name, AT_REMOVEDIR) != 0 && errno != ENOENT)) {
      all = false;
    }
  }
  return all;
}

std::uint64_t bytes_below(int dir_fd, int depth) {
  if (depth > kMaxDepth) return 0;
  Entries entries(UniqueFd(::dup(dir_fd)));
  if (!entries.open()) return 0;
  ::lseek(entries.fd(), 0, SEEK_SET);
  std::uint64_t total = 0;
  while (const char* name = entries.next()) {
    struct stat st;
    if (::fstatat(entries.fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const UniqueFd sub = open_level(entries.fd(), name);
      if (sub) total += bytes_below(sub.get(), depth + 1);
      continue;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const auto used = static_cast<std::uint64_t>(st.st_blocks) * 512;
    // A sparse file of 1000000 bytes without blocks counts 1000000; a 1-byte file with 8 blocks
    // counts 4096.
    total += size > used ? size : used;
  }
  return total;
}

}  // namespace

std::vector<std::string> directory_names(int dir_fd) {
  std::vector<std::string> names;
  // Opening "." gives an offset of its own, which a dup would not.
  Entries entries(UniqueFd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  if (!entries.open()) return names;
  while (const char* name = entries.next()) names.emplace_back(name);
  return names;
}

bool remove_tree_at(int dir_fd, const char* name) {
  if (::unlinkat(dir_fd, name, 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  const UniqueFd sub = open_level(dir_fd, name);
  if (!sub) return errno == ENOENT;
  // The result can be ignored: if anything is left, removing the directory fails below.
  empty_tree(sub.get(), 1);
  return ::unlinkat(dir_fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

std::uint64_t tree_bytes(int dir_fd) { return bytes_below(dir_fd, 1); }

}  // namespace vellumix
