#pragma once

// PAPPL's auth callback: who the client is (Basic credentials checked with
// PAM, behind the login throttle, or nobody on the anonymous printer) and
// whether that caller may run the operation asked for.
#include <pappl/pappl.h>

#include "base/account.h"

namespace vellumix::printer_app {

// Root and the members of the admin group administer; the IPP operations
// and the web pages ask the same question.
bool administers(const AccountIds& account);

// PAPPL's auth callback, for every request that does not come over the
// local socket: the request's edge (see pappl_request_edge.h) around the
// check.
http_status_t authorize_request(pappl_client_t* client, const char* group, gid_t group_id, void* data);

// The request's login checked as for printing: HTTP_STATUS_CONTINUE with
// the client's user name set, or the status to answer with.
http_status_t check_client_password(pappl_client_t* client);

}  // namespace vellumix::printer_app
