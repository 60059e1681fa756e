#pragma once

// The head of an answer about one account (its pages, its PDFs, a failed
// login): never kept by a cache, so that nobody who uses the browser or the
// proxy after the account finds its list or its files. PAPPL's own
// papplClientRespond can send no such field.
#include <pappl/pappl.h>

#include <cstddef>
#include <string>

namespace vellumix::printer_app {

// Sends the status line and the fields: type (its own lines may follow
// after "\r\n"), "Cache-Control: no-store", a Basic challenge with a 401;
// length 0 sends the body in chunks, which end_private_body ends.
bool respond_private(pappl_client_t* client, http_status_t status, const std::string& type, std::size_t length = 0);
bool end_private_body(pappl_client_t* client);

}  // namespace vellumix::printer_app
