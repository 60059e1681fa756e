#include "printer_app/web/web_login.h"

#include <cstring>

#include "printer_app/core/app_context.h"
#include "printer_app/access/pappl_auth.h"

namespace vellumix::printer_app {

std::optional<WebUser> web_login(pappl_client_t* client) {
  const AppContext& app = app_context();
  if (app.settings.network_listening() && !papplClientIsEncrypted(client)) {
    papplClientRespond(client, HTTP_STATUS_UPGRADE_REQUIRED, nullptr, nullptr, 0, 0);
    return std::nullopt;
  }
  const http_status_t status = check_client_password(client);
  const char* name = papplClientGetUsername(client);
  if (status != HTTP_STATUS_CONTINUE || name == nullptr || name[0] == '\0' ||
      std::strcmp(name, kAnonymousUser) == 0) {
    papplClientRespond(client, status == HTTP_STATUS_CONTINUE ? HTTP_STATUS_UNAUTHORIZED : status, nullptr, nullptr,
                       0, 0);
    return std::nullopt;
  }
  std::optional<AccountIds> account = account_ids(name);
  if (!account) {
    papplClientRespond(client, HTTP_STATUS_FORBIDDEN, nullptr, nullptr, 0, 0);
    return std::nullopt;
  }
  WebUser user;
  user.admin = administers(*account);
  user.account = std::move(*account);
  return user;
}

bool web_admin_or_redirect(pappl_client_t* client) {
  const std::optional<WebUser> user = web_login(client);
  if (!user) return false;
  if (user->admin) return true;
  papplClientRespondRedirect(client, HTTP_STATUS_SEE_OTHER, "/pdfs");
  return false;
}

}  // namespace vellumix::printer_app
