#include "delivery/job_leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "delivery/job_file_names.h"
#include "base/directory_fd.h"
#include "base/directory_tree.h"
#include "base/identity.h"
#include "base/process_tag.h"
#include "delivery/job_temp_dir.h"
#include "delivery/private_output.h"
#include "support/job_log.h"

namespace vellumix {
namespace {

// The process id of a spool file's name, or 0.
pid_t spool_pid(const std::string& name) {
  constexpr std::size_t kDigitsAt = sizeof kSpoolFilePrefix - 1;
  if (name.rfind(kSpoolFilePrefix, 0) != 0 || name.size() == kDigitsAt || name.size() > kDigitsAt + 10) return 0;
  for (std::size_t i = kDigitsAt; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
  }
  return static_cast<pid_t>(std::atol(name.c_str() + kDigitsAt));
}

// Marks in the spool directory, which only the backend writes: that a
// job died, and that one of the account uid died. The names hold no
// "quirelet-", so no sweep takes them for a spool file.
constexpr char kDiedMark[] = ".vellumix-died";

std::string account_mark(uid_t uid) { return std::string(kDiedMark) + "-" + std::to_string(uid); }

// Makes the mark name in dir; never through a link planted there.
bool make_mark(int dir_fd, const std::string& name) {
  const UniqueFd mark(::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  return static_cast<bool>(mark);
}

}  // namespace

bool remove_dead_spool_files(const char* spool_directory) {
  const UniqueFd dir = open_directory(spool_directory);
  if (!dir) return false;
  bool died = false;
  for (const std::string& name : directory_names(dir.get())) {
    struct stat st;
    if (name == kDiedMark && ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      died = died || S_ISREG(st.st_mode);
    }
    const pid_t pid = spool_pid(name);
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::optional<long long> started = process_start_seconds(pid);
    // A second of slack for the clock's rounding.
    if (started && *started <= static_cast<long long>(st.st_mtim.tv_sec) + 1) continue;
    // The spool file is the last of a job's files to go: while it stands,
    // its job's temporary directory and private output may too. The marks
    // outlive it, so that a sweep cut short is done again.
    if (!make_mark(dir.get(), kDiedMark) || !make_mark(dir.get(), account_mark(st.st_uid))) continue;
    died = true;
    if (::unlinkat(dir.get(), name.c_str(), 0) == 0) {
      write_log(LOG_DEBUG, "spoolfile of an ended job removed: %s", name.c_str());
    }
  }
  return died;
}

void clear_dead_job_mark(const char* spool_directory) {
  const UniqueFd dir = open_directory(spool_directory);
  if (dir) ::unlinkat(dir.get(), kDiedMark, 0);
}

bool dead_account_marked(const char* spool_directory, uid_t uid) {
  const UniqueFd dir = open_directory(spool_directory);
  struct stat st;
  return dir && ::fstatat(dir.get(), account_mark(uid).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void clear_dead_account_mark(const char* spool_directory, uid_t uid) {
  const UniqueFd dir = open_directory(spool_directory);
  if (dir) ::unlinkat(dir.get(), account_mark(uid).c_str(), 0);
}

void remove_dead_temp_dirs(const char* temp_directory) {
  const UniqueFd dir = open_directory(temp_directory);
  if (!dir) return;
  const uid_t self = ::geteuid();
  for (const std::string& name : directory_names(dir.get())) {
    const std::optional<ProcessTag> tag = temp_dir_tag(name.c_str());
    if (!tag || tag_is_running(*tag)) continue;
    struct stat st;
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    // Without root, another account's directory (planted, say) is not ours
    // to empty with our rights.
    if (self != 0 && st.st_uid != self) continue;
    bool removed = false;
    if (self == 0 && st.st_uid != 0) {
      // The owner's own files, removed as the owner: nothing of another
      // user's goes with them.
      EffectiveIdentity as_owner(st.st_uid, st.st_gid, {});
      if (as_owner.active()) removed = remove_tree_at(dir.get(), name.c_str());
      if (!as_owner.restore()) return;
    } else {
      removed = remove_tree_at(dir.get(), name.c_str());
    }
    if (removed) write_log(LOG_DEBUG, "temporary directory of an ended job removed: %s", name.c_str());
  }
}

void remove_dead_private_outputs(int dir_fd) {
  for (const std::string& name : directory_names(dir_fd)) {
    const std::optional<ProcessTag> tag = private_output_tag(name.c_str());
    if (!tag || tag_is_running(*tag)) continue;
    struct stat st;
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid()) {
      continue;
    }
    if (::unlinkat(dir_fd, name.c_str(), 0) == 0) {
      write_log(LOG_DEBUG, "output file of an ended job removed: %s", name.c_str());
    }
  }
}

}  // namespace vellumix
