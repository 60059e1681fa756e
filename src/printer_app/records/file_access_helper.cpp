#include "printer_app/records/file_access_helper.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/child_exit.h"
#include "base/child_start.h"
#include "base/identity.h"

namespace vellumix::printer_app {
namespace {

// The directory and the name in it, split before the fork.
struct Place {
  std::string directory;
  std::string name;
};

Place place_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// What the helper says of one file.
struct Answer {
  int state;  // 0 present, 1 gone, 2 not checked
  long long size;
};

// In the helper, between fork and _exit: only async-signal-safe calls.
bool become(const AccountIds& account) {
  // Root's files are nobody's business here; a server that is not root
  // (a try under VELLUMIX_APP_DIR) only reaches its own.
  if (::geteuid() != 0) return account.uid != 0 && ::geteuid() == account.uid;
  return drop_privileges(account.uid, account.gid, account.groups);
}

// The file at place, opened or looked at without following a link in its
// last part, the same regular file of the account that was published.
// A later file can get the inode number of a removed one: where the file
// system keeps birth times, the birth time must match too.
bool matches(const struct statx& sx, const AccountIds& account, const FileRef& file) {
  const dev_t device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  if (!S_ISREG(sx.stx_mode) || device != file.device || sx.stx_ino != file.inode || sx.stx_uid != account.uid)
    return false;
  if (file.birth_ns == 0) return true;
  const long long birth = static_cast<long long>(sx.stx_btime.tv_sec) * 1000000000LL + sx.stx_btime.tv_nsec;
  return (sx.stx_mask & STATX_BTIME) != 0 && birth == file.birth_ns;
}

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_UID | STATX_SIZE | STATX_BTIME;

bool look_at(int dir, const char* name, struct statx& sx) {
  return ::statx(dir, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxMask, &sx) == 0;
}
bool look_at_open(int fd, struct statx& sx) { return ::statx(fd, "", AT_EMPTY_PATH, kStatxMask, &sx) == 0; }

int open_directory(const Place& place) {
  return ::open(place.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

Answer check_one(const AccountIds& account, const FileRef& file, const Place& place) {
  const int dir = open_directory(place);
  if (dir < 0) return {1, 0};
  struct statx sx {};
  const bool there = look_at(dir, place.name.c_str(), sx) && matches(sx, account, file);
  ::close(dir);
  return there ? Answer{0, static_cast<long long>(sx.stx_size)} : Answer{1, 0};
}

int open_one(const AccountIds& account, const FileRef& file, const Place& place) {
  const int dir = open_directory(place);
  if (dir < 0) return -1;
  struct statx sx {};
  // Looked at first, so that nothing but a regular file is ever opened
  // (a FIFO or a device the account put there); then checked again open.
  int fd = -1;
  if (look_at(dir, place.name.c_str(), sx) && matches(sx, account, file))
    fd = ::openat(dir, place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  ::close(dir);
  if (fd < 0) return -1;
  char head[5];
  if (!look_at_open(fd, sx) || !matches(sx, account, file) || ::pread(fd, head, sizeof head, 0) != 5 ||
      std::memcmp(head, "%PDF-", 5) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int remove_one(const AccountIds& account, const FileRef& file, const Place& place) {
  const int dir = open_directory(place);
  if (dir < 0) return 1;
  struct statx sx {};
  int result = 1;
  if (look_at(dir, place.name.c_str(), sx) && matches(sx, account, file))
    result = ::unlinkat(dir, place.name.c_str(), 0) == 0 ? 0 : 2;
  ::close(dir);
  return result;
}

bool send_all(int sock, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(sock, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool receive_all(int sock, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(sock, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool send_fd(int sock, int fd) {
  char byte = fd >= 0 ? 1 : 0;
  iovec iov{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  if (fd >= 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  return ::sendmsg(sock, &msg, MSG_NOSIGNAL) == 1;
}

UniqueFd receive_fd(int sock) {
  char byte = 0;
  iovec iov{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  while ((n = ::recvmsg(sock, &msg, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (n != 1) return UniqueFd();
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int))) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
      return UniqueFd(fd);
    }
  }
  return UniqueFd();
}

// The helper's end of the socket pair, its only descriptor but the
// standard ones.
constexpr int kHelperSocket = 3;

// Runs work(socket) in a helper that took the account's identity; the
// parent talks to it on its own end of a socket pair, then reaps it.
template <typename Work, typename Talk>
bool with_helper(const AccountIds& account, Work&& work, Talk&& talk) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  UniqueFd mine(pair[0]);
  UniqueFd theirs(pair[1]);
  ChildStart start;
  start.descriptors = {{kHelperSocket, theirs.get()}};
  // PAPPL's signal handlers are not the helper's; it ends by _exit.
  start.default_signals = true;
  start.failed_status = 3;
  auto helper = [&] {
    ::umask(077);
    if (!become(account)) _exit(3);
    work(kHelperSocket);
    _exit(0);
  };
  const pid_t pid = start_child(start, helper);
  if (pid < 0) return false;
  theirs.reset();
  const bool talked = talk(mine.get());
  mine.reset();
  const int status = wait_for_exit(pid);
  return talked && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<Place> places_of(const std::vector<FileRef>& files) {
  std::vector<Place> places;
  places.reserve(files.size());
  for (const FileRef& f : files) places.push_back(place_of(f.path));
  return places;
}

}  // namespace

std::vector<FileStatus> check_files(const AccountIds& account, const std::vector<FileRef>& files) {
  std::vector<FileStatus> out(files.size());
  if (files.empty()) return out;
  const std::vector<Place> places = places_of(files);
  std::vector<Answer> answers(files.size(), Answer{2, 0});
  const bool ok = with_helper(
      account,
      [&](int sock) {
        for (std::size_t i = 0; i < files.size(); ++i) {
          const Answer a = check_one(account, files[i], places[i]);
          if (!send_all(sock, &a, sizeof a)) _exit(4);
        }
      },
      [&](int sock) { return receive_all(sock, answers.data(), answers.size() * sizeof(Answer)); });
  if (!ok) return out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    out[i].state = answers[i].state == 0 ? FileState::present : answers[i].state == 1 ? FileState::gone
                                                                                       : FileState::unknown;
    out[i].size = static_cast<off_t>(answers[i].size);
  }
  return out;
}

UniqueFd open_account_pdf(const AccountIds& account, const FileRef& file, std::string& error) {
  const Place place = place_of(file.path);
  UniqueFd got;
  const bool ok = with_helper(
      account,
      [&](int sock) {
        const int fd = open_one(account, file, place);
        if (!send_fd(sock, fd)) _exit(4);
      },
      [&](int sock) {
        got = receive_fd(sock);
        return true;
      });
  if (!ok) {
    error = "the helper for " + account.name + " failed";
    return UniqueFd();
  }
  struct statx sx {};
  if (!got || !look_at_open(got.get(), sx) || !matches(sx, account, file)) {
    error = "the PDF is gone or was replaced";
    return UniqueFd();
  }
  return got;
}

RemoveResult remove_account_pdf(const AccountIds& account, const FileRef& file, std::string& error) {
  const Place place = place_of(file.path);
  int result = 2;
  const bool ok = with_helper(
      account,
      [&](int sock) {
        const int r = remove_one(account, file, place);
        if (!send_all(sock, &r, sizeof r)) _exit(4);
      },
      [&](int sock) { return receive_all(sock, &result, sizeof result); });
  if (!ok) {
    error = "the helper for " + account.name + " failed";
    return RemoveResult::failed;
  }
  if (result == 0) return RemoveResult::removed;
  if (result == 1) return RemoveResult::gone;
  error = "cannot remove the PDF";
  return RemoveResult::failed;
}

}  // namespace vellumix::printer_app
