#pragma once

// PAPPL's auth callback: who the client is (Basic credentials checked with
// PAM, behind the login throttle, or nobody on the anonymous printer) and
// whether that caller may run the operation asked for.
#include <pappl/pappl.h>

namespace vellumix::printer_app {

http_status_t authenticate_request(pappl_client_t* client, const char* group, gid_t group_id, void* data);

}  // namespace vellumix::printer_app
