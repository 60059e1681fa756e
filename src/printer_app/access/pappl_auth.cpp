#include "printer_app/access/pappl_auth.h"

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "printer_app/core/backend_config.h"
#include "printer_app/core/app_context.h"
#include "printer_app/access/basic_credentials.h"
#include "printer_app/access/login_throttle.h"
#include "printer_app/access/operation_policy.h"
#include "printer_app/access/password_check.h"
#include "printer_app/access/pappl_request_edge.h"

namespace vellumix::printer_app {
namespace {

// Five different wrong passwords a minute per user name: a guesser gets
// five tries a minute for each name, whatever the number of connections,
// and can keep a victim's own logins out for at most that minute.
constexpr int kFailuresPerWindow = 5;
// Made at the first login, once the window is settled.
LoginThrottle& throttle() {
  static LoginThrottle throttle(kFailuresPerWindow, app_context().login_window);
  return throttle;
}
// How many logins are remembered at once: more clients than PAPPL serves
// together; a spray of accounts only pushes the oldest out.
constexpr std::size_t kRememberedLogins = 1024;
// Made at the first login, once the settings are read.
PasswordCheck& password_check() {
  static PasswordCheck check(machine_password_steps(app_context().settings.auth_service), app_context().login_memory,
                             kRememberedLogins);
  return check;
}
LogRateLimit failure_log(std::chrono::seconds(1));
// Longer names are not accounts: refused before PAM and the throttle.
constexpr std::size_t kMaxUserName = 256;

void log_failed_login(pappl_client_t* client, const std::string& user, const char* why) {
  unsigned long held_back = 0;
  if (!failure_log.allow(LoginThrottle::Clock::now(), held_back)) return;
  const std::string shown = user.size() > 64 ? user.substr(0, 64) + "..." : user;
  papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Failed login for \"%s\" from %s: %s (%lu more failures not logged).",
                 shown.c_str(), papplClientGetHostName(client), why, held_back);
}

// An IPP request, as opposed to a web page (which PAPPL authorizes with
// its admin group): a keep-alive connection may carry both.
bool is_ipp_request(pappl_client_t* client) {
  if (papplClientGetMethod(client) != HTTP_STATE_POST || papplClientGetRequest(client) == nullptr) return false;
  const char* type = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_CONTENT_TYPE);
  return type != nullptr && std::strncmp(type, "application/ipp", 15) == 0;
}

// The job a job operation acts on: the one PAPPL resolved before asking us
// (from printer-uri and job-id, or else from the decoded path of job-uri,
// on the printer that path names), never a reading of our own. Only
// Create-Job-Subscriptions without such a job names it otherwise: PAPPL
// looks up notify-job-id on the resolved printer after this check, and the
// same lookup is made here first.
pappl_job_t* target_job(pappl_client_t* client) {
  if (pappl_job_t* job = papplClientGetJob(client)) return job;
  if (papplClientGetOperation(client) != IPP_OP_CREATE_JOB_SUBSCRIPTIONS) return nullptr;
  pappl_printer_t* printer = papplClientGetPrinter(client);
  ipp_attribute_t* attr = ippFindAttribute(papplClientGetRequest(client), "notify-job-id", IPP_TAG_ZERO);
  if (printer == nullptr || attr == nullptr || ippGetGroupTag(attr) != IPP_TAG_OPERATION ||
      ippGetValueTag(attr) != IPP_TAG_INTEGER || ippGetCount(attr) != 1 || ippGetInteger(attr, 0) < 1) {
    return nullptr;
  }
  return papplPrinterFindJob(printer, ippGetInteger(attr, 0));
}

std::optional<std::string> job_owner(pappl_client_t* client) {
  pappl_job_t* job = target_job(client);
  if (job == nullptr) return std::nullopt;
  const char* owner = papplJobGetUsername(job);
  return std::string(owner != nullptr ? owner : "");
}

bool on_anonymous_printer(pappl_client_t* client) {
  const std::string& name = app_context().settings.anonymous_printer;
  pappl_printer_t* printer = papplClientGetPrinter(client);
  return printer != nullptr && !name.empty() && name == papplPrinterGetName(printer);
}

// A document larger than the server takes, by its declared length; a
// chunked one meets the file size limit while it is spooled.
bool too_large(pappl_client_t* client, ipp_op_t op) {
  if (op != IPP_OP_PRINT_JOB && op != IPP_OP_SEND_DOCUMENT) return false;
  const char* length = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_CONTENT_LENGTH);
  if (length == nullptr || length[0] == '\0') return false;
  return std::strtoll(length, nullptr, 10) > app_context().settings.max_upload_bytes;
}

// Get-Jobs of a non-administrator: PAPPL reads these two attributes after
// the auth callback, so the request it then answers names only the
// caller's jobs, whatever which-jobs says.
void narrow_to_own_jobs(ipp_t* request, const std::string& account) {
  for (const char* name : {"my-jobs", "requesting-user-name"}) {
    while (ipp_attribute_t* attr = ippFindAttribute(request, name, IPP_TAG_ZERO)) ippDeleteAttribute(request, attr);
  }
  ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, account.c_str());
}

}  // namespace

bool administers(const AccountIds& account) {
  const std::optional<gid_t>& admin_gid = app_context().admin_gid;
  return account.uid == 0 || (admin_gid && (account.gid == *admin_gid ||
                                            std::find(account.groups.begin(), account.groups.end(), *admin_gid) !=
                                                account.groups.end()));
}

namespace {

// Every request that PAPPL authorizes and that does not come over the local
// socket (root's) lands here: who the caller is, whether it may run the
// operation, and the request rewritten to match (a Get-Jobs narrowed to the
// caller's own jobs, the job's user name set).
http_status_t authenticate_authorize_and_rewrite(pappl_client_t* client, const char* group, gid_t, void*) {
  const AppContext& app = app_context();
  const char* header = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
  Caller caller = Caller::anonymous;
  std::string account_name;
  if (header != nullptr && header[0] != '\0') {
    // Credentials, once sent, are checked: a client that has them is never
    // taken for an anonymous one.
    const std::optional<BasicCredentials> credentials = parse_basic_authorization(header);
    if (!credentials || credentials->user.size() > kMaxUserName) {
      log_failed_login(client, credentials ? credentials->user : "", "unusable Authorization header");
      return HTTP_STATUS_UNAUTHORIZED;
    }
    const auto now = LoginThrottle::Clock::now();
    if (throttle().refused(credentials->user, credentials->password, now)) {
      password_check().forget(credentials->user);
      log_failed_login(client, credentials->user, "too many failed logins or a password that failed already, PAM not asked");
      return HTTP_STATUS_UNAUTHORIZED;
    }
    if (!password_check().verify(credentials->user, credentials->password, account_name)) {
      throttle().record_failure(credentials->user, credentials->password, now);
      log_failed_login(client, credentials->user, "wrong password or no such account");
      return HTTP_STATUS_UNAUTHORIZED;
    }
    const std::optional<AccountIds> account = account_ids(account_name);
    if (!account) {
      papplLogClient(client, PAPPL_LOGLEVEL_ERROR, "No account \"%s\".", account_name.c_str());
      return HTTP_STATUS_FORBIDDEN;
    }
    caller = administers(*account) ? Caller::admin : Caller::user;
  }

  if (!is_ipp_request(client)) {
    // Web pages: PAPPL names its admin group for the pages that need it.
    if (caller == Caller::anonymous) return HTTP_STATUS_UNAUTHORIZED;
    if (group != nullptr && caller != Caller::admin) return HTTP_STATUS_FORBIDDEN;
    papplClientSetUsername(client, account_name.c_str());
    return HTTP_STATUS_CONTINUE;
  }

  const ipp_op_t op = papplClientGetOperation(client);
  OperationRequest request;
  request.operation = op;
  request.caller = caller;
  request.account = account_name;
  request.anonymous_printer = on_anonymous_printer(client);
  const OperationKind kind = operation_kind(op);
  if (kind == OperationKind::job) request.job_owner = job_owner(client);
  switch (decide(request)) {
    case Verdict::unauthorized:
      return HTTP_STATUS_UNAUTHORIZED;
    case Verdict::forbidden:
      papplLogClient(client, PAPPL_LOGLEVEL_INFO, "\"%s\" may not run %s (%s%s).", account_name.c_str(), ippOpString(op),
                     operation_kind_name(kind),
                     kind == OperationKind::job && !request.job_owner ? ", which names no job of this printer" : "");
      return HTTP_STATUS_FORBIDDEN;
    case Verdict::narrow_to_own:
      narrow_to_own_jobs(papplClientGetRequest(client), account_name);
      break;
    case Verdict::allow:
      break;
  }
  if (too_large(client, op)) {
    papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Refusing a document larger than max-upload-size.");
    return HTTP_STATUS_REQUEST_TOO_LARGE;
  }
  if (caller == Caller::anonymous) {
    std::string reason;
    pappl_printer_t* printer = papplClientGetPrinter(client);
    if (op == IPP_OP_PRINT_JOB &&
        !backend_takes_anonymous_jobs(backend_config_file(app.backend_config_dir, papplPrinterGetDeviceURI(printer)),
                                      reason)) {
      papplLogClient(client, PAPPL_LOGLEVEL_ERROR, "Refusing an anonymous job: %s.", reason.c_str());
      return HTTP_STATUS_FORBIDDEN;
    }
    papplClientSetUsername(client, kAnonymousUser);
  } else {
    papplClientSetUsername(client, account_name.c_str());
  }
  return HTTP_STATUS_CONTINUE;
}

}  // namespace

http_status_t authorize_request(pappl_client_t* client, const char* group, gid_t gid, void* data) {
  return around_authorization(client, [&] { return authenticate_authorize_and_rewrite(client, group, gid, data); });
}

http_status_t check_client_password(pappl_client_t* client) { return authenticate_authorize_and_rewrite(client, nullptr, 0, nullptr); }

}  // namespace vellumix::printer_app
