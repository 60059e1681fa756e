#pragma once

// Who is asking for a web page: the HTTP Basic login of the request,
// checked with PAM like every print request.
#include <pappl/pappl.h>

#include <optional>

#include "base/account.h"

namespace vellumix::printer_app {

struct WebUser {
  AccountIds account;
  bool admin = false;  // root, or a member of the admin group
};

// The logged-in account. Without one the request has been answered: 401
// (the browser asks for a password), 403, or, where the server listens on
// the network and the request came without TLS, a refusal (a GET is sent
// to the https address) before any password crosses the network.
std::optional<WebUser> web_login(pappl_client_t* client);

// For PAPPL's administration pages (/system, each printer's): true for an
// administrator; anybody else who logged in gets a 403 page that says how
// one becomes an administrator, with the ways to the pages they may use.
bool web_admin_or_refuse(pappl_client_t* client);

}  // namespace vellumix::printer_app
