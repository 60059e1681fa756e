#include "printer_app/pappl_request_edge.h"

#include <cstddef>

#if VELLUMIX_HAVE_PDF_MODULE
#include "printer_app/pappl_raster_spool.h"
#endif

namespace vellumix::printer_app {
namespace {

// More than this of a refused document is not read: the connection closes
// after the answer instead.
constexpr std::size_t kMaxDropped = std::size_t{1} << 30;

void drop_document(pappl_client_t* client) {
  http_t* http = papplClientGetHTTP(client);
  if (httpGetState(http) != HTTP_STATE_POST_RECV) return;
  char buffer[65536];
  std::size_t dropped = 0;
  ssize_t n = 0;
  while (dropped <= kMaxDropped && (n = httpRead(http, buffer, sizeof buffer)) > 0) dropped += static_cast<std::size_t>(n);
  if (n > 0) httpSetKeepAlive(http, HTTP_KEEPALIVE_OFF);
}

}  // namespace

http_status_t around_authorization(pappl_client_t* client, const std::function<http_status_t()>& check) {
#if VELLUMIX_HAVE_PDF_MODULE
  spool_raster_document(client);
#endif
  const http_status_t status = check();
  if (status == HTTP_STATUS_UNAUTHORIZED) drop_document(client);
  return status;
}

}  // namespace vellumix::printer_app
