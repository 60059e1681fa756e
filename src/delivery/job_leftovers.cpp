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

}  // namespace

void remove_dead_spool_files(const char* spool_directory) {
  const UniqueFd dir = open_directory(spool_directory);
  if (!dir) return;
  for (const std::string& name : directory_names(dir.get())) {
    const pid_t pid = spool_pid(name);
    if (pid <= 0 || pid == ::getpid()) continue;
    struct stat st;
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::optional<long long> started = process_start_seconds(pid);
    // A second of slack for the clock's rounding.
    if (started && *started <= static_cast<long long>(st.st_mtim.tv_sec) + 1) continue;
    if (::unlinkat(dir.get(), name.c_str(), 0) == 0) {
      write_log(LOG_DEBUG, "spoolfile of an ended job removed: %s", name.c_str());
    }
  }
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
