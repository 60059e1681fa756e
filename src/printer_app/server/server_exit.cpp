/*
 * Finds the process behind a local socket and waits for it to end, nudging it by connecting. The
 * process id has to be taken while the server still answers, since server_process gives 0
 * afterwards; wait_for_server_exit then needs that id and the same socket path.
 */
#include "printer_app/server/server_exit.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "base/process_tag.h"
#include "base/unique_fd.h"

namespace vellumix::printer_app {
namespace {

UniqueFd connect_to(const std::string& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must be shorter than sun_path, so that the copy below has room for its terminating
  // null.
  if (socket_path.size() >= sizeof address.sun_path) return UniqueFd();
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return UniqueFd();
  return fd;
}

}  // namespace

pid_t server_process(const std::string& socket_path) {
  const UniqueFd fd = connect_to(socket_path);
  if (!fd) return 0;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return 0;
  return peer.pid;
}

// The returned descriptor is a temporary, so the connection closes again at once.
void wake_server(const std::string& socket_path) { connect_to(socket_path); }

bool wait_for_server_exit(pid_t pid, const std::string& socket_path, std::chrono::milliseconds limit) {
  using clock = std::chrono::steady_clock;
  // With a limit of 1200 ms the server is woken at about 0, 500 and 1000 ms, and the wait gives up
  // at about 1200. The process is checked before the time, so one that has already ended gives
  // true even with a limit of 0.
  const clock::time_point end = clock::now() + limit;
  clock::time_point next_wake = clock::now();
  while (!process_has_ended(pid)) {
    if (clock::now() >= end) return false;
    // Again from time to time: a job still running keeps the server until
    // it ends, and the server looks again only when woken.
    if (clock::now() >= next_wake) {
      wake_server(socket_path);
      next_wake = clock::now() + std::chrono::milliseconds(500);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace vellumix::printer_app
