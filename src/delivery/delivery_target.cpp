/*
 * Turns a job's user name into the account, groups, file mode and output directory that the
 * conversion works with. A name with an account gets its directory from the Out template; one
 * without falls back to the anonymous account and its fixed directory, or is refused. Both paths
 * then share the group lookup and the making of the directory. A result other than Ready can leave
 * the target partly filled.
 */
#include "delivery/delivery_target.h"

#include <cstring>
#include <optional>

#include "base/group_list.h"
#include "config/option_table.h"
#include "delivery/out_template.h"
#include "delivery/output_directory.h"
#include "support/job_failure.h"
#include "support/job_log.h"

namespace vellumix {
namespace {

void lower_ascii_in_place(char* text) {
  for (char* p = text; *p != '\0'; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
}

// The value that "${USER}" stands for on the user path.
std::string user_value(const char* job_user, const UserRecord& account) {
  if (option_int(Opt::DirPrefix) != 0) return account.name;
  // A name no longer than the prefix stays whole, so the cut cannot leave an empty value: with a
  // prefix of 4 characters, "dom-anna" gives "anna" and "anna" stays "anna".
  const std::size_t skip = std::strlen(option_text(Opt::RemovePrefix));
  return std::strlen(job_user) > skip ? job_user + skip : job_user;
}

void strip_line_ends(std::string& text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
}

}  // namespace

DeliveryOutcome prepare_delivery_target(char* job_user, DeliveryTarget& target) {
  std::string lookup_name = std::string(option_text(Opt::UserPrefix)) + job_user;
  std::optional<UserRecord> account = find_account(lookup_name.c_str());

  if (!account && option_int(Opt::LowerCase) != 0) {
    write_log(LOG_DEBUG, "unknown user: %s", lookup_name.c_str());
    lower_ascii_in_place(job_user);
    write_log(LOG_DEBUG, "trying lower case user name: %s", job_user);
    // Only the job's name was lowered; the prefix goes in front again as configured. The lowered
    // name is also what user_value sees later.
    lookup_name = std::string(option_text(Opt::UserPrefix)) + job_user;
    account = find_account(lookup_name.c_str());
  }

  // Whose supplementary groups the conversion takes.
  std::string group_name = lookup_name;
  if (account) {
    write_log(LOG_DEBUG, "user identified: %s", account->name.c_str());
    target.output_directory =
        expand_out_template(option_text(Opt::Out), account->home.c_str(), user_value(job_user, *account).c_str());
    // The mask only takes bits away from 0666, so no execute bit is ever set: octal 077 leaves
    // 0600.
    target.output_file_mode = 0666 & ~static_cast<mode_t>(option_int(Opt::UserUMask));
  } else {
    const char* anon_user = option_text(Opt::AnonUser);
    if (anon_user[0] == '\0') {
      write_log(LOG_STATUS, "anonymous access denied: %s", lookup_name.c_str());
      set_failure_reason(("anonymous access denied: " + lookup_name).c_str());
      return DeliveryOutcome::Refused;
    }
    // Looked up as configured, without UserPrefix.
    account = find_account(anon_user);
    if (!account) {
      write_log(LOG_ERROR, "username for anonymous access unknown: %s", anon_user);
      return DeliveryOutcome::Failed;
    }
    write_log(LOG_DEBUG, "unknown user: %s", lookup_name.c_str());
    target.output_directory = option_text(Opt::AnonDirName);
    target.output_file_mode = 0666 & ~static_cast<mode_t>(option_int(Opt::AnonUmask));
    // The job's name has no account; its conversion must not pick up groups
    // that the group database lists for that name.
    group_name = account->name;
  }
  // Must come before the directory is made, or a trailing line end would become part of its name.
  strip_line_ends(target.output_directory);
  write_log(LOG_DEBUG, "output directory name generated: %s", target.output_directory.c_str());

  std::optional<std::vector<gid_t>> groups = query_group_list(group_name.c_str(), account->gid);
  if (!groups) {
    write_log(LOG_ERROR, "getgrouplist failed");
    return DeliveryOutcome::Failed;
  }
  target.groups = std::move(*groups);
  target.account = std::move(*account);

  // Needs the account and groups already stored in the target, so it comes last.
  return prepare_output_directory(target.output_directory, target.account, target.groups, &target.output_place)
             ? DeliveryOutcome::Ready
             : DeliveryOutcome::Failed;
}

}  // namespace vellumix
