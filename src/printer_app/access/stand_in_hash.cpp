#include "printer_app/access/stand_in_hash.h"

#include <crypt.h>
#include <pwd.h>
#include <shadow.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace vellumix::printer_app {
namespace {

// The password field of user's entry in the user or shadow database
// (getpwnam_r, getspnam_r); nothing without an entry.
template <typename Entry, typename Lookup>
std::optional<std::string> password_field(const std::string& user, Lookup lookup, char* Entry::*field) {
  std::vector<char> buffer(4096);
  for (;;) {
    Entry entry{};
    Entry* found = nullptr;
    const int error = lookup(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error == 0 && found != nullptr) return std::string(found->*field != nullptr ? found->*field : "");
    if (error != ERANGE || buffer.size() >= (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

bool computed_hash(const std::string& stored) { return !stored.empty() && stored[0] != '*' && stored[0] != '!'; }

// A setting (method, cost, random salt) made once: libxcrypt's default
// when no prefix is named. Empty when the library cannot make one.
const std::string& stand_in_setting() {
  static const std::string setting = [] {
    char text[CRYPT_GENSALT_OUTPUT_SIZE] = {};
    return ::crypt_gensalt_rn(nullptr, 0, nullptr, 0, text, sizeof text) != nullptr ? std::string(text) : std::string();
  }();
  return setting;
}

}  // namespace

bool has_password_hash(const std::string& user) {
  const std::optional<std::string> field = password_field<passwd>(user, ::getpwnam_r, &passwd::pw_passwd);
  if (!field) return false;  // pam_unix asks the user database first
  if (const auto stored = password_field<spwd>(user, ::getspnam_r, &spwd::sp_pwdp)) return computed_hash(*stored);
  return *field != "x" && computed_hash(*field);
}

void spend_password_hash(const std::string& password) {
  const std::string& setting = stand_in_setting();
  if (setting.empty()) return;
  // crypt_data is 32 KiB: on the heap, not on a client thread's stack.
  auto data = std::make_unique<crypt_data>();
  ::crypt_rn(password.c_str(), setting.c_str(), data.get(), static_cast<int>(sizeof(crypt_data)));
  ::explicit_bzero(data.get(), sizeof(crypt_data));
}

}  // namespace vellumix::printer_app
