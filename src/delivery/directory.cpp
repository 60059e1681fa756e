#include "delivery/directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/directory_fd.h"
#include "config/paths.h"
#include "delivery/directory_seam.h"
#include "support/job_log.h"

namespace vellumix {

void (*g_after_directory_made)(int parent_fd, const char* name) = nullptr;

namespace {

void trim_trailing_slashes(char* path) {
  std::size_t len = std::strlen(path);
  while (len > 1 && path[len - 1] == '/') path[--len] = '\0';
}

int creation_failed(const char* path, bool quiet) {
  if (!quiet) write_log(LOG_ERROR, "failed to create directory: %s", path);
  return 1;
}

// Another job may have made the same directory a moment ago; then the
// directory exists as asked and the other job gives it its owner.
bool made_by_someone_else(int parent_fd, const char* name) {
  if (errno != EEXIST) return false;
  struct stat st;
  return ::fstatat(parent_fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// Gives the new directory the parent's owner and group through a descriptor
// of the directory itself, opened without following a link, so a link that
// another user put in its place makes this fail instead of redirecting it.
bool copy_owner(int parent_fd, const char* name, const struct stat& parent) {
  UniqueFd dir = open_directory_at(parent_fd, name);
  return dir && ::fchown(dir.get(), parent.st_uid, parent.st_gid) == 0;
}

}  // namespace

bool is_directory(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int make_directory_path(char* path, bool quiet) {
  trim_trailing_slashes(path);
  if (std::strlen(path) >= kTextBufferSize) return creation_failed(path, quiet);
  if (is_directory(path)) return 0;

  // This level's own copy, cut to the parent; what follows the last slash is
  // the name made inside it.
  char parent_path[kTextBufferSize];
  std::memcpy(parent_path, path, std::strlen(path) + 1);
  char* slash = std::strrchr(parent_path, '/');
  // A relative name without any slash has no parent to make it in.
  if (slash == nullptr) return creation_failed(path, quiet);
  const char* name = path + (slash - parent_path) + 1;
  if (*name == '\0') return creation_failed(path, quiet);
  if (slash == parent_path) {
    parent_path[1] = '\0';
  } else {
    *slash = '\0';
  }

  if (make_directory_path(parent_path, quiet) != 0) return 1;

  UniqueFd parent_fd = open_directory(parent_path);
  struct stat parent;
  if (!parent_fd || ::fstat(parent_fd.get(), &parent) != 0) return creation_failed(path, quiet);

  if (::mkdirat(parent_fd.get(), name, parent.st_mode & 07777) != 0) {
    if (made_by_someone_else(parent_fd.get(), name)) return 0;
    return creation_failed(path, quiet);
  }
  if (g_after_directory_made != nullptr) g_after_directory_made(parent_fd.get(), name);

  if (quiet) {
    copy_owner(parent_fd.get(), name, parent);
    return 0;
  }
  write_log(LOG_STATUS, "directory created: %s", path);
  if (!copy_owner(parent_fd.get(), name, parent)) {
    write_log(LOG_DEBUG, "failed to set owner on directory: %s (non fatal)", path);
  }
  return 0;
}

int change_directory_mode(const char* path, mode_t mode) {
  UniqueFd dir = open_directory_nofollow(path);
  if (!dir) return -1;
  return ::fchmod(dir.get(), mode) == 0 ? 0 : -1;
}

int change_directory_owner(const char* path, uid_t uid, gid_t gid) {
  UniqueFd dir = open_directory_nofollow(path);
  if (!dir) return -1;
  return ::fchown(dir.get(), uid, gid) == 0 ? 0 : -1;
}

}  // namespace vellumix
