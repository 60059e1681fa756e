#include "config/number_text.h"

#include <cctype>
#include <limits>

namespace vellumix {
namespace {

std::int32_t read_in_base(const char* text, int base) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (std::isspace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  // Accumulate in 64 bits and stop growing once past the 32-bit range, so
  // any number of digits saturates instead of overflowing.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (;; ++p) {
    int digit = *p - '0';
    if (digit < 0 || digit >= base) break;
    if (magnitude <= kLimit) magnitude = magnitude * base + digit;
  }
  if (negative) {
    return magnitude >= kLimit ? std::numeric_limits<std::int32_t>::min()
                               : static_cast<std::int32_t>(-magnitude);
  }
  return magnitude >= kLimit ? std::numeric_limits<std::int32_t>::max()
                             : static_cast<std::int32_t>(magnitude);
}

}  // namespace

std::int32_t read_decimal(const char* text) { return read_in_base(text, 10); }
std::int32_t read_octal(const char* text) { return read_in_base(text, 8); }

}  // namespace vellumix
