#pragma once

#include <cstdint>

namespace vellumix {

// The ordinary text-to-integer reading: leading white space, an optional
// sign, then digits up to the first other character; no digits gives 0.
// Values beyond 32 bits saturate instead of wrapping.
std::int32_t read_decimal(const char* text);

// The same with the digits 0 to 7.
std::int32_t read_octal(const char* text);

}  // namespace vellumix
