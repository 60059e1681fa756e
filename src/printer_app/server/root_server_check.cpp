#include "printer_app/server/root_server_check.h"

#include <pappl/pappl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/unique_fd.h"

namespace vellumix::printer_app {
namespace {

// 0 when a server accepts on socket_path, the reason otherwise (EACCES:
// this user may not enter its directory).
int connect_error(const std::string& socket_path) {
  sockaddr_un addr{};
  if (socket_path.size() >= sizeof addr.sun_path) return ENAMETOOLONG;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return errno;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : errno;
}

}  // namespace

bool refuse_without_server(const std::string& subcommand, const std::string& base_name, const AppPaths& paths) {
  // PAPPL's client as another user tries that user's own server first, then
  // root's, whose socket lies in $SNAP_COMMON (the socket directory).
  if (::getuid() != 0) {
    const std::string own = std::string(papplGetTempDir()) + "/" + base_name + std::to_string(::getuid()) + ".sock";
    if (connect_error(own) == 0) return false;
  }
  const std::string socket = paths.socket_dir + "/" + base_name + ".sock";
  const int error = connect_error(socket);
  if (error == 0) return false;
  if (error == EACCES && ::getuid() != 0) {
    std::fprintf(stderr,
                 "%s: the server's sub-commands talk to it over %s, which only root may use: run \"sudo %s %s ...\".\n",
                 base_name.c_str(), socket.c_str(), base_name.c_str(), subcommand.c_str());
  } else {
    std::fprintf(stderr,
                 "%s: the server is not running (start it with \"systemctl start %s\" or \"%s server\").\n",
                 base_name.c_str(), base_name.c_str(), base_name.c_str());
  }
  return true;
}

}  // namespace vellumix::printer_app
