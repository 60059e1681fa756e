#pragma once

// What happens around the authorization of every request that PAPPL asks
// the application about (all but those on the local socket), before PAPPL
// itself reads the request's document.
#include <pappl/pappl.h>

#include <functional>

namespace vellumix::printer_app {

// Runs check. Before it, a raster document is marked to be spooled (see
// raster_spool_request.h). After a refusal for want of credentials, the
// document that came with the request is read and dropped: PAPPL 1.3.1
// answers 100 Continue before any check, so the client sends it all, and
// PAPPL would read what is left as further requests and answer each; once
// it is read, the client gets one 401 and sends the request again with its
// credentials.
http_status_t around_authorization(pappl_client_t* client, const std::function<http_status_t()>& check);

}  // namespace vellumix::printer_app
