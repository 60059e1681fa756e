#include "printer_app/server/root_server_check.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "printer_app/core/app_settings.h"
#include "base/unique_fd.h"

namespace vellumix::printer_app {
namespace {

// Sub-commands that need no server.
bool works_without_server(const char* subcommand) {
  for (const char* name : {"server", "drivers"}) {
    if (std::strcmp(subcommand, name) == 0) return true;
  }
  return subcommand[0] == '-';  // --help, --version, or options only
}

// Connecting to the socket fails with EACCES when this user may not enter
// its directory.
bool socket_refused(const std::string& socket) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr {};
  if (!fd || socket.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socket.c_str(), socket.size() + 1);
  return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == EACCES;
}

// Below 1024 only root can listen: an answer there is the root server.
bool loopback_port_answers(int port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return false;
  sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd p{fd.get(), POLLOUT, 0};
  int soerr = 0;
  socklen_t len = sizeof soerr;
  return ::poll(&p, 1, 2000) == 1 && ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soerr, &len) == 0 && soerr == 0;
}

}  // namespace

bool refuse_unreachable_root_server(int argc, char** argv, const AppPaths& paths) {
  if (::geteuid() == 0 || argc < 2 || works_without_server(argv[1])) return false;
  const std::string socket = paths.socket_dir + "/vellumix-printer-app.sock";
  if (!socket_refused(socket)) return false;
  const int port = AppSettings{}.port;
  if (loopback_port_answers(port)) {
    std::fprintf(stderr, "vellumix-printer-app: the server is running (it answers on port %d), but its sub-commands\n",
                 port);
  } else {
    std::fprintf(stderr, "vellumix-printer-app: the server may be running, but its sub-commands\n");
  }
  std::fprintf(stderr,
               "  talk to it over %s, which only root may use: run \"sudo vellumix-printer-app %s ...\".\n",
               socket.c_str(), argv[1]);
  return true;
}

}  // namespace vellumix::printer_app
