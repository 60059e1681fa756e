#include "printer_app/web/web_response.h"

namespace vellumix::printer_app {

bool respond_private(pappl_client_t* client, http_status_t status, const std::string& type, std::size_t length) {
  pappl_system_t* system = papplClientGetSystem(client);
  http_t* http = papplClientGetHTTP(client);
  httpClearFields(http);
  httpSetField(http, HTTP_FIELD_SERVER, papplSystemGetServerHeader(system));
  if (status == HTTP_STATUS_UNAUTHORIZED) {
    // The realm PAPPL gives its own challenges: one login for all pages.
    char name[256] = "";
    papplSystemGetName(system, name, sizeof name);
    const std::string challenge = std::string("Basic realm=\"") + name + "\"";
    httpSetField(http, HTTP_FIELD_WWW_AUTHENTICATE, challenge.c_str());
  }
  // libcups 2.4 has no field for Cache-Control: it goes out as a line of
  // its own after the type.
  const std::string fields = type + "\r\nCache-Control: no-store";
  httpSetField(http, HTTP_FIELD_CONTENT_TYPE, fields.c_str());
  httpSetLength(http, length);
  return httpWriteResponse(http, status) >= 0;
}

bool end_private_body(pappl_client_t* client) { return httpWrite2(papplClientGetHTTP(client), "", 0) >= 0; }

}  // namespace vellumix::printer_app
