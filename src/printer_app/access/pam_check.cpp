#include "printer_app/access/pam_check.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

namespace vellumix::printer_app {
namespace {

// Answers every prompt that hides its input with the password; PAM frees
// the answers.
int answer_with_password(int count, const pam_message** messages, pam_response** responses, void* data) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  auto* answers = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (answers == nullptr) return PAM_BUF_ERR;
  const auto* password = static_cast<const std::string*>(data);
  for (int i = 0; i < count; ++i) {
    const int style = messages[i]->msg_style;
    if (style == PAM_PROMPT_ECHO_OFF) {
      answers[i].resp = ::strdup(password->c_str());
      if (answers[i].resp == nullptr) {
        for (int j = 0; j < i; ++j) std::free(answers[j].resp);
        std::free(answers);
        return PAM_BUF_ERR;
      }
    } else if (style == PAM_PROMPT_ECHO_ON) {
      // A second question (a one-time code, a new password) has no answer here.
      for (int j = 0; j < i; ++j) std::free(answers[j].resp);
      std::free(answers);
      return PAM_CONV_ERR;
    }
  }
  *responses = answers;
  return PAM_SUCCESS;
}

// pam_unix makes a wrong password wait about two seconds, a right one
// none: a guesser that stops waiting early knows the answer, and each wait
// holds a thread. The login throttle is the brake instead.
void no_fail_delay(int, unsigned, void*) {}

class PamSession {
 public:
  PamSession(const std::string& service, const std::string& user, const std::string* password) {
    conversation_.conv = answer_with_password;
    conversation_.appdata_ptr = const_cast<std::string*>(password);
    status_ = ::pam_start(service.c_str(), user.c_str(), &conversation_, &handle_);
    if (status_ == PAM_SUCCESS) status_ = ::pam_set_item(handle_, PAM_FAIL_DELAY, reinterpret_cast<const void*>(&no_fail_delay));
  }
  ~PamSession() {
    if (handle_ != nullptr) ::pam_end(handle_, status_);
  }
  PamSession(const PamSession&) = delete;
  PamSession& operator=(const PamSession&) = delete;

  bool check(std::string& account_name) {
    if (status_ != PAM_SUCCESS) return false;
    if ((status_ = ::pam_authenticate(handle_, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK)) != PAM_SUCCESS) return false;
    if ((status_ = ::pam_acct_mgmt(handle_, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK)) != PAM_SUCCESS) return false;
    const void* item = nullptr;
    if (::pam_get_item(handle_, PAM_USER, &item) != PAM_SUCCESS || item == nullptr) return false;
    account_name = static_cast<const char*>(item);
    return !account_name.empty();
  }

 private:
  pam_conv conversation_{};
  pam_handle_t* handle_ = nullptr;
  int status_ = PAM_SUCCESS;
};

}  // namespace

bool pam_password_ok(const std::string& service, const std::string& user, const std::string& password,
                     std::string& account_name) {
  PamSession session(service, user, &password);
  return session.check(account_name);
}

}  // namespace vellumix::printer_app
