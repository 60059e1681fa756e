#pragma once

// The server's TCP listeners, all of them or none: PAPPL 1.3.1 goes on
// with whatever addresses it could bind, so a port taken on one loopback
// address would leave clients of "localhost" talking to whoever took it.
#include <pappl/pappl.h>

#include <string>

#include "printer_app/core/app_settings.h"

namespace vellumix::printer_app {

// On loopback both 127.0.0.1 and ::1, for "*" both 0.0.0.0 and :: (an
// address family this kernel lacks is skipped and logged); otherwise
// PAPPL's listeners for the host name.
// False with a message naming the address and the system's reason when
// any of them cannot be bound; the caller then must not start the server.
bool add_app_listeners(pappl_system_t* system, const AppSettings& settings, std::string& error);

}  // namespace vellumix::printer_app
