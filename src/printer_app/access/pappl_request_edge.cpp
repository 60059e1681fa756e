#include "printer_app/access/pappl_request_edge.h"

#include <cstddef>

#include "printer_app/core/app_context.h"

#if VELLUMIX_HAVE_PDF_MODULE
#include "printer_app/access/raster_spool_request.h"
#endif

namespace vellumix::printer_app {
namespace {

// More of a refused document than the server takes at all (max-upload-size)
// is not read: the connection closes after the answer instead.
void drop_document(pappl_client_t* client) {
  http_t* http = papplClientGetHTTP(client);
  if (httpGetState(http) != HTTP_STATE_POST_RECV) return;
  const long long most = app_context().settings.max_upload_bytes;
  char buffer[65536];
  long long dropped = 0;
  ssize_t n = 0;
  while (dropped <= most && (n = httpRead2(http, buffer, sizeof buffer)) > 0) dropped += n;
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
