#include "delivery/account_directory_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>

#include "base/directory_fd.h"
#include "config/paths.h"
#include "delivery/directory_seam.h"
#include "support/job_log.h"

namespace vellumix {
namespace {

// A directory passed through needs only search permission.
constexpr int kPassFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr int kMaxLinks = 40;
// Another job that makes or removes a level at the same moment makes a step
// look again; a level that keeps changing under the walk is a failure.
constexpr int kMaxLooks = 8;

struct Level {
  std::string name;
  std::size_t shown;  // the log names the path up to here
  bool makeable;      // levels of a link's target are followed, never made
};

// Nobody but root can add, remove or rename entries of d.
bool root_only(const struct stat& d) { return d.st_uid == 0 && (d.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

bool sticky(const struct stat& d) { return (d.st_mode & S_ISVTX) != 0; }

enum class Step { Next, Look, Failed };

class Walk {
 public:
  Walk(std::string& path, const PathAccount& account, AccountDirectory& result)
      : path_(path), account_(account), result_(result) {}

  bool run() {
    note_foreign_home();
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
    if (path_.empty() || path_.size() >= kTextBufferSize) return fail(path_.size());
    if (!enter(UniqueFd(::open(path_[0] == '/' ? "/" : ".", kPassFlags)))) return fail(path_.size());
    split(path_, path_.size(), path_[0] == '/', pending_);

    while (!pending_.empty()) {
      const Level level = std::move(pending_.front());
      pending_.pop_front();
      made_now_ = false;
      raced_ = false;
      Step step = Step::Look;
      for (int look = 0; step == Step::Look && look < kMaxLooks; ++look) {
        step = led_by_account_ ? account_step(level) : backend_step(level);
      }
      if (step != Step::Next) return fail(level.shown);
    }
    result_.made = made_now_;
    if (!made_now_) {
      result_.place = std::move(dir_);
      return identity_ == nullptr || identity_->restore() || fail(path_.size());
    }
    // Opened again with the identity that made it, for the caller's changes.
    result_.fd = UniqueFd(::openat(dir_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    result_.place = std::move(dir_);
    result_.identity = std::move(identity_);
    return true;
  }

 private:
  // Queues the levels of text[0, end) in front of what is pending; the
  // first level of a relative path is never made (there is nothing above
  // it to make it in).
  void split(const std::string& text, std::size_t end, bool absolute, std::deque<Level>& out,
             std::size_t shown_as = std::string::npos, bool makeable = true) {
    std::deque<Level> levels;
    std::size_t pos = 0;
    while (pos < end) {
      const std::size_t next = std::min(text.find('/', pos), end);
      if (next > pos) {
        const bool first_of_relative = !absolute && levels.empty();
        levels.push_back({text.substr(pos, next - pos), shown_as == std::string::npos ? next : shown_as,
                          makeable && !first_of_relative});
      }
      pos = next + 1;
    }
    out.insert(out.begin(), levels.begin(), levels.end());
  }

  // A home that exists and is not the account's own: looked up by the
  // path the user database gives, which only root may change. Only root
  // could make a level there that the account could not.
  void note_foreign_home() {
    struct stat st;
    if (::geteuid() != 0 || account_.uid == 0 || account_.home.empty() || ::stat(account_.home.c_str(), &st) != 0) {
      return;
    }
    if (S_ISDIR(st.st_mode) && st.st_uid != account_.uid) foreign_home_ = st;
  }

  bool in_foreign_home() const {
    return foreign_home_ && foreign_home_->st_dev == dir_st_.st_dev && foreign_home_->st_ino == dir_st_.st_ino;
  }

  bool fail(std::size_t shown) {
    write_log(LOG_ERROR, "failed to create directory: %s", path_.substr(0, shown).c_str());
    return false;
  }

  bool enter(UniqueFd next) {
    if (!next || ::fstat(next.get(), &dir_st_) != 0) return false;
    dir_ = std::move(next);
    return true;
  }

  bool account_may_write(const struct stat& d) const {
    mode_t bit = S_IWOTH;
    if (d.st_uid == account_.uid) {
      bit = S_IWUSR;
    } else if (d.st_gid == account_.gid ||
               std::find(account_.groups.begin(), account_.groups.end(), d.st_gid) != account_.groups.end()) {
      bit = S_IWGRP;
    }
    return (d.st_mode & bit) != 0;
  }

  // This level is opened or made with the account's own identity. A process
  // that already is the account (tests run as a normal user) needs no
  // switch.
  bool take_on_account() {
    as_account_ = true;
    if (identity_ != nullptr || ::geteuid() == account_.uid) return true;
    identity_ = std::make_unique<EffectiveIdentity>(account_.uid, account_.gid, account_.groups);
    return identity_->active();
  }

  // Back to the backend's own identity for a level in a directory that only
  // root can change.
  bool back_to_backend() {
    as_account_ = false;
    if (identity_ == nullptr) return true;
    const bool ok = identity_->restore();
    identity_.reset();
    return ok;
  }

  Step switch_to_account(const Level& level) {
    return take_on_account() ? account_step(level) : Step::Failed;
  }

  Step backend_step(const Level& level) {
    const char* name = level.name.c_str();
    if (!back_to_backend()) return Step::Failed;
    const bool relief = account_.uid != 0;
    // Decided before looking inside: a home on a network file system may
    // not let root look at all.
    if (relief && (dir_st_.st_uid == account_.uid || (account_may_write(dir_st_) && !sticky(dir_st_)) ||
                   in_foreign_home())) {
      return switch_to_account(level);
    }
    struct stat st;
    if (::fstatat(dir_.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return Step::Failed;
      // A missing level in a sticky directory that the account may write is
      // one that the account could make first.
      if (relief && account_may_write(dir_st_)) return switch_to_account(level);
      return make_level(level);
    }
    if (relief && account_may_write(dir_st_) && st.st_uid == account_.uid) return switch_to_account(level);
    // In a sticky directory that the account may write (a /tmp), a level of
    // neither the account nor the backend (root) was made first by another
    // user, who would keep the power to rename and remove what the job puts
    // in it.
    if (relief && sticky(dir_st_) && account_may_write(dir_st_) && st.st_uid != ::geteuid()) return Step::Failed;
    if (S_ISLNK(st.st_mode)) {
      // Links that only root could have put there are the system's own
      // (a /home that points elsewhere); any other is not followed.
      const bool fixed = root_only(dir_st_) || (sticky(dir_st_) && dir_st_.st_uid == 0 && st.st_uid == 0);
      return fixed ? follow_link(level) : Step::Failed;
    }
    if (!S_ISDIR(st.st_mode)) return Step::Failed;
    UniqueFd next(::openat(dir_.get(), name, kPassFlags | O_NOFOLLOW));
    if (!next) return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? Step::Look : Step::Failed;
    return arrive(std::move(next));
  }

  // As the account, a lookup like any of its own: links are followed as far
  // as the account may go. A real directory (opened without following a
  // link, so it lies inside the account's own tree) leaves the next level to
  // be judged by its own owner and modes; once a link of the account's has
  // been followed, or might have been, the rest of the path stays with the
  // account, since the link may point into a directory of root's.
  Step account_step(const Level& level) {
    const char* name = level.name.c_str();
    const dev_t here = dir_st_.st_dev;
    UniqueFd next(::openat(dir_.get(), name, kPassFlags | O_NOFOLLOW));
    if (next) {
      const Step step = arrive(std::move(next));
      // A file system mounted there may be one the account serves itself
      // (FUSE), whose owners and modes prove nothing.
      if (dir_st_.st_dev != here) led_by_account_ = true;
      return step;
    }
    if (errno == ENOENT) return make_level(level);
    if (errno != ENOTDIR && errno != ELOOP) return Step::Failed;
    led_by_account_ = true;
    next = UniqueFd(::openat(dir_.get(), name, kPassFlags));
    if (next) return arrive(std::move(next));
    return errno == ENOENT ? make_level(level) : Step::Failed;
  }

  // An existing level; one that another job made as this one would have
  // (it still has the owner that this walk would give it) counts as made.
  Step arrive(UniqueFd next) {
    const uid_t maker = as_account_ ? account_.uid : dir_st_.st_uid;
    if (!enter(std::move(next))) return Step::Failed;
    made_now_ = raced_ && dir_st_.st_uid == maker;
    return Step::Next;
  }

  Step make_level(const Level& level) {
    const char* name = level.name.c_str();
    if (!level.makeable) return Step::Failed;
    const struct stat parent = dir_st_;
    if (::mkdirat(dir_.get(), name, parent.st_mode & 07777) != 0) {
      if (errno != EEXIST) return Step::Failed;
      raced_ = true;
      return Step::Look;
    }
    if (g_after_directory_made != nullptr) g_after_directory_made(dir_.get(), name);
    const std::string shown = path_.substr(0, level.shown);
    write_log(LOG_STATUS, "directory created: %s", shown.c_str());
    // Opened without following a link: one put in its place meanwhile is
    // neither changed nor walked through.
    UniqueFd made = open_directory_at(dir_.get(), name);
    if (!made || ::fchown(made.get(), parent.st_uid, parent.st_gid) != 0) {
      write_log(LOG_DEBUG, "failed to set owner on directory: %s (non fatal)", shown.c_str());
    }
    if (!enter(std::move(made))) return Step::Failed;
    made_now_ = true;
    return Step::Next;
  }

  Step follow_link(const Level& level) {
    if (++links_ > kMaxLinks) return Step::Failed;
    std::string target(kTextBufferSize, '\0');
    const ssize_t n = ::readlinkat(dir_.get(), level.name.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return Step::Failed;
    target.resize(static_cast<std::size_t>(n));
    if (target[0] == '/' && !enter(UniqueFd(::open("/", kPassFlags)))) return Step::Failed;
    split(target, target.size(), true, pending_, level.shown, false);
    return Step::Next;
  }

  std::string& path_;
  const PathAccount& account_;
  AccountDirectory& result_;
  std::deque<Level> pending_;
  UniqueFd dir_;
  struct stat dir_st_ {};
  bool as_account_ = false;       // the level at hand is the account's to open or make
  bool led_by_account_ = false;   // a link of the account's was followed: it keeps the rest
  std::unique_ptr<EffectiveIdentity> identity_;
  std::optional<struct stat> foreign_home_;
  int links_ = 0;
  bool made_now_ = false;
  bool raced_ = false;
};

}  // namespace

bool make_account_directory_path(std::string& path, const PathAccount& account, AccountDirectory& result) {
  return Walk(path, account, result).run();
}

}  // namespace vellumix
