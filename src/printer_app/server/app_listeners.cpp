#include "printer_app/server/app_listeners.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/unique_fd.h"

namespace vellumix::printer_app {
namespace {

enum class Probe { free, absent, failed };

// Binds the address once, as PAPPL will (SO_REUSEADDR, IPv6 only on the
// IPv6 socket), to learn the reason PAPPL's own bind does not report.
// any: the wildcard address of the family, else its loopback address.
Probe probe_address(int family, bool any, int port, std::string& reason) {
  UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    reason = std::strerror(errno);
    return errno == EAFNOSUPPORT ? Probe::absent : Probe::failed;
  }
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int rc;
  if (family == AF_INET6) {
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 addr {};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    addr.sin6_addr = any ? in6addr_any : in6addr_loopback;
    rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } else {
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(any ? INADDR_ANY : INADDR_LOOPBACK);
    rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  if (rc == 0) return Probe::free;
  reason = std::strerror(errno);
  // A kernel with IPv6 switched off has no ::1 to bind.
  return family == AF_INET6 && errno == EADDRNOTAVAIL ? Probe::absent : Probe::failed;
}

}  // namespace

bool add_app_listeners(pappl_system_t* system, const AppSettings& settings, std::string& error) {
  const std::string port = std::to_string(settings.port);
  const bool any = settings.listen_hostname == "*";
  if (settings.network_listening() && !any) {
    if (papplSystemAddListeners(system, settings.listen_hostname.c_str())) return true;
    error = "cannot listen on " + settings.listen_hostname + " port " + port + " (the log says why)";
    return false;
  }
  // Loopback, or every address ("*", for which PAPPL itself would bind
  // only IPv4): one listener per address family. The addresses as clients
  // write them, which is also how PAPPL takes them (a bracket selects IPv6).
  struct Address {
    int family;
    const char* name;
  };
  const Address loopback[] = {{AF_INET, "127.0.0.1"}, {AF_INET6, "[::1]"}};
  const Address wildcard[] = {{AF_INET, "0.0.0.0"}, {AF_INET6, "[::]"}};
  // Every address is tried before PAPPL binds any, so that a refused start
  // never had a listener that clients could reach.
  std::vector<const Address*> usable;
  for (const Address& a : any ? wildcard : loopback) {
    std::string reason;
    const Probe probe = probe_address(a.family, any, settings.port, reason);
    if (probe == Probe::absent) {
      papplLog(system, PAPPL_LOGLEVEL_WARN, "Not listening on %s: this system has no such address (%s).", a.name,
               reason.c_str());
    } else if (probe == Probe::failed) {
      error = std::string("cannot listen on ") + a.name + ":" + port + ": " + reason;
      return false;
    } else {
      usable.push_back(&a);
    }
  }
  if (usable.empty()) {
    error = "cannot listen on port " + port + ": this system has neither an IPv4 nor an IPv6 address for it";
    return false;
  }
  for (const Address* a : usable) {
    if (!papplSystemAddListeners(system, a->name)) {
      error = std::string("cannot listen on ") + a->name + ":" + port + " (the log says why)";
      return false;
    }
  }
  return true;
}

}  // namespace vellumix::printer_app
