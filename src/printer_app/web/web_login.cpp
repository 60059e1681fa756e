/*
 * Turns the login of a web request into an account with an admin flag, or answers the request with
 * the reason it was refused. web_login checks encryption first, then the password, then the
 * account, and stops at the first check that fails. web_admin_or_refuse builds on it and adds the
 * test for administrators. An empty or false result from either means the request has been dealt
 * with, so the caller must write nothing more to the client.
 */
#include "printer_app/web/web_login.h"

#include <cstring>
#include <string>

#include "printer_app/core/app_context.h"
#include "printer_app/access/pappl_auth.h"
#include "printer_app/web/web_page_frame.h"
#include "printer_app/web/web_response.h"

namespace vellumix::printer_app {
namespace {

// Instead of PAPPL's bare "401 - Unauthorized": what went wrong and the
// ways on, since a browser shows this page once its login was cancelled.
void refuse_login(pappl_client_t* client, http_status_t status) {
  if (!respond_private(client, status, "text/html; charset=utf-8")) return;
  page_start(client, "Login");
  const char* what = status == HTTP_STATUS_UNAUTHORIZED
                         ? "This page needs the name and password of your account on this server; the login was "
                           "cancelled or did not match."
                     : status == HTTP_STATUS_FORBIDDEN ? "This login has no account on this server that may use it."
                                                       : "The login was refused for now.";
  // A POST is answered by the page it came from.
  const char* uri = papplClientGetURI(client);
  // The link makes a GET, so only a GET's own path can be tried again: /system leads back to
  // /system, while a refused POST to /pdfs/delete leads to /pdfs, because delete_page turns a GET
  // away.
  const std::string again = papplClientGetMethod(client) == HTTP_STATE_GET && uri != nullptr && uri[0] == '/'
                                ? uri
                                : "/pdfs";
  papplClientHTMLPrintf(client,
                        "<div class=\"content\"><div class=\"row\"><div class=\"col-12\">\n"
                        "<h1 class=\"title\">Not logged in</h1>\n<p>%s</p>\n"
                        "<p><a class=\"btn\" href=\"%s\">Try again</a> <a class=\"btn\" href=\"/\">Home</a></p>\n"
                        "</div></div></div>\n",
                        what, again.c_str());
  page_end(client);
}

// Who logs in and does not administer learns how one becomes an
// administrator, instead of a page that cannot work for him.
void not_an_administrator(pappl_client_t* client, const WebUser& user) {
  if (!respond_private(client, HTTP_STATUS_FORBIDDEN, "text/html; charset=utf-8")) return;
  page_start(client, "Administration");
  const std::string& group = app_context().settings.admin_group;
  // The two last values fill one pair of brackets: with the group "staff" it reads "(here staff)",
  // with no group "(none is set now)".
  papplClientHTMLPrintf(client,
                        "<div class=\"content\"><div class=\"row\"><div class=\"col-12\">\n"
                        "<h1 class=\"title\">Administration</h1>\n"
                        "<p><b>%s</b> does not administer this server. Administrators are root and the members of "
                        "the group that the server's option <code>-o admin-group=GROUP</code> names (%s%s); see the "
                        "README. An administrator adds an account to it with <code>sudo adduser ACCOUNT "
                        "GROUP</code>.</p>\n<p><a class=\"btn\" href=\"/pdfs\">Your PDFs</a> "
                        "<a class=\"btn\" href=\"/\">Home</a></p>\n</div></div></div>\n",
                        user.account.name.c_str(),
                        group.empty() ? "none is set now" : "here ", group.c_str());
  page_end(client);
}

}  // namespace

std::optional<WebUser> web_login(pappl_client_t* client) {
  const AppContext& app = app_context();
  // This has to come before the password check, so that on the network a login is not accepted
  // over a connection without TLS.
  if (app.settings.network_listening() && !papplClientIsEncrypted(client)) {
    papplClientRespond(client, HTTP_STATUS_UPGRADE_REQUIRED, nullptr, nullptr, 0, 0);
    return std::nullopt;
  }
  const http_status_t status = check_client_password(client);
  const char* name = papplClientGetUsername(client);
  // HTTP_STATUS_CONTINUE alone is not enough: a request that passed without a name, or as the
  // anonymous user, has no account to show pages for. It becomes a 401 below, while other refusals
  // keep their own status.
  if (status != HTTP_STATUS_CONTINUE || name == nullptr || name[0] == '\0' ||
      std::strcmp(name, kAnonymousUser) == 0) {
    refuse_login(client, status == HTTP_STATUS_CONTINUE ? HTTP_STATUS_UNAUTHORIZED : status);
    return std::nullopt;
  }
  std::optional<AccountIds> account = account_ids(name);
  if (!account) {
    refuse_login(client, HTTP_STATUS_FORBIDDEN);
    return std::nullopt;
  }
  WebUser user;
  // Must stay ahead of the next line, which moves the account away.
  user.admin = administers(*account);
  user.account = std::move(*account);
  return user;
}

bool web_admin_or_refuse(pappl_client_t* client) {
  const std::optional<WebUser> user = web_login(client);
  if (!user) return false;
  // From here on the login itself was good, so the refusal is the 403 page that explains
  // administration and not the login page.
  if (user->admin) return true;
  not_an_administrator(client, *user);
  return false;
}

}  // namespace vellumix::printer_app
