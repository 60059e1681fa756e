#include "printer_app/access/keyed_digest.h"

#include <cups/cups.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

namespace vellumix::printer_app {
namespace {

KeyedDigest::Digest sha256(const std::string& data) {
  KeyedDigest::Digest out{};
  if (cupsHashData("sha2-256", data.data(), data.size(), out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
    // libcups 2.4 always has SHA-256: a library without it cannot keep a
    // secret safe, and a digest of zeros would match every password.
    std::fputs("vellumix-printer-app: libcups cannot compute SHA-256\n", stderr);
    std::abort();
  }
  return out;
}

std::string padded_key(const std::array<unsigned char, 64>& key, unsigned char pad) {
  std::string out(key.size(), '\0');
  for (std::size_t i = 0; i < key.size(); ++i) out[i] = static_cast<char>(key[i] ^ pad);
  return out;
}

}  // namespace

KeyedDigest::KeyedDigest() {
  std::size_t have = 0;
  while (have < key_.size()) {
    const ssize_t got = ::getrandom(key_.data() + have, key_.size() - have, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::fputs("vellumix-printer-app: no random key for the password memory\n", stderr);
      std::abort();
    }
    have += static_cast<std::size_t>(got);
  }
}

KeyedDigest::Digest KeyedDigest::of(std::string_view user, std::string_view password) const {
  // The user name's length first: no pair of other names and passwords
  // gives the same message.
  std::string message = padded_key(key_, 0x36) + std::to_string(user.size()) + ':';
  message.append(user);
  message.append(password);
  const Digest inner = sha256(message);
  // The copy of the password goes with the buffer, not later with the heap.
  ::explicit_bzero(message.data(), message.size());
  return sha256(padded_key(key_, 0x5c) + std::string(inner.begin(), inner.end()));
}

bool KeyedDigest::same(const Digest& a, const Digest& b) {
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
  return difference == 0;
}

}  // namespace vellumix::printer_app
