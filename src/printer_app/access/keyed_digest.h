#pragma once

// A keyed SHA-256 (HMAC) of a user name and a password under a key made
// at random for this process: what is kept of a password in memory, which
// no one can turn back into the password or test guesses against without
// the key.
#include <array>
#include <cstddef>
#include <string_view>

namespace vellumix::printer_app {

class KeyedDigest {
 public:
  using Digest = std::array<unsigned char, 32>;

  // The key comes from the kernel's random source; std::bad_alloc aside,
  // nothing is thrown: without randomness the process ends, as a fixed
  // key would be known to everybody.
  KeyedDigest();

  Digest of(std::string_view user, std::string_view password) const;

  // Compares every byte, whatever the first difference, so that the time
  // taken tells nothing about how much of a digest matched.
  static bool same(const Digest& a, const Digest& b);

 private:
  static constexpr std::size_t kBlock = 64;  // SHA-256's block
  std::array<unsigned char, kBlock> key_{};
};

}  // namespace vellumix::printer_app
