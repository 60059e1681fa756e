#include "delivery/output_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/option_table.h"
#include "support/directory.h"
#include "support/directory_fd.h"
#include "support/job_log.h"

namespace vellumix {
namespace {

// The deepest directory that already exists on the way to path, opened
// before anything is made, and the names of the levels below it.
struct ExistingAncestor {
  UniqueFd fd;
  std::vector<std::string> new_levels;
};

ExistingAncestor find_existing_ancestor(const std::string& path) {
  ExistingAncestor ancestor;
  std::string prefix = path;
  for (;;) {
    const std::size_t slash = prefix.find_last_of('/');
    if (slash == std::string::npos) {
      ancestor.new_levels.insert(ancestor.new_levels.begin(), prefix);
      prefix.assign(1, '.');
    } else {
      const std::string name = prefix.substr(slash + 1);
      if (!name.empty()) ancestor.new_levels.insert(ancestor.new_levels.begin(), name);
      prefix.resize(slash == 0 ? 1 : slash);
    }
    if (prefix == "/" || prefix == "." || is_directory(prefix.c_str())) break;
  }
  ancestor.fd = open_directory(prefix.c_str());
  return ancestor;
}

// Goes from the ancestor down through the levels just made, refusing a
// link at every one of them: a level renamed and replaced by a link while
// the path was made cannot lead the mode and owner elsewhere.
UniqueFd open_new_directory(const ExistingAncestor& ancestor) {
  if (!ancestor.fd || ancestor.new_levels.empty()) return {};
  UniqueFd current(::fcntl(ancestor.fd.get(), F_DUPFD_CLOEXEC, 0));
  for (std::size_t i = 0; current && i < ancestor.new_levels.size(); ++i) {
    const char* name = ancestor.new_levels[i].c_str();
    const bool last = i + 1 == ancestor.new_levels.size();
    // The levels above need only be searched; the last one is changed.
    current = last ? open_directory_at(current.get(), name)
                   : UniqueFd(::openat(current.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return current;
}

bool make_and_own(std::string& directory, const UserRecord& account) {
  // Counts as anonymous by name, whichever way the account was found.
  const bool anonymous = account.name == option_text(Opt::AnonUser);
  const char* kind = anonymous ? "anonymous" : "user";
  const auto mask = static_cast<mode_t>(option_int(anonymous ? Opt::AnonUmask : Opt::UserUMask));

  const ExistingAncestor ancestor = find_existing_ancestor(directory);
  const int made = make_directory_path(directory.data(), false);
  directory.resize(std::strlen(directory.c_str()));
  if (made != 0) {
    write_log(LOG_ERROR, "failed to create %s output directory: %s", kind, directory.c_str());
    return false;
  }
  const UniqueFd made_dir = open_new_directory(ancestor);
  if (!made_dir || ::fchmod(made_dir.get(), 0777 & ~mask) != 0) {
    write_log(LOG_ERROR, "failed to set mode on %s output directory: %s", kind, directory.c_str());
    return false;
  }
  write_log(LOG_DEBUG, "%s output directory created: %s", kind, directory.c_str());

  if (::fchown(made_dir.get(), account.uid, account.gid) != 0) {
    write_log(LOG_ERROR, "failed to set owner for output directory: %s", account.name.c_str());
    return false;
  }
  write_log(LOG_DEBUG, "owner set for output directory: %s", account.name.c_str());
  return true;
}

}  // namespace

bool prepare_output_directory(std::string& directory, const UserRecord& account) {
  ::umask(0);
  if (!is_directory(directory.c_str()) && !make_and_own(directory, account)) {
    ::umask(077);
    return false;
  }
  ::umask(077);
  write_log(LOG_DEBUG, "user information prepared");
  return true;
}

}  // namespace vellumix
