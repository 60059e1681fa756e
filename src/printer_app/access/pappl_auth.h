#pragma once

// PAPPL's auth callback: who the client is (Basic credentials checked with
// PAM, behind the login throttle, or nobody on the anonymous printer) and
// whether that caller may run the operation asked for.
#include <pappl/pappl.h>

#include "printer_app/records/file_access_helper.h"

namespace vellumix::printer_app {

// Root and the members of the admin group administer; the IPP operations
// and the web pages ask the same question.
bool administers(const AccountIds& account);

http_status_t authenticate_request(pappl_client_t* client, const char* group, gid_t group_id, void* data);

}  // namespace vellumix::printer_app
