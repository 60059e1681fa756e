#pragma once

#include <cstddef>

namespace vellumix {

// Fixed text buffers hold at most 4095 bytes and a terminator.
inline constexpr std::size_t kTextBufferSize = 4096;
inline constexpr std::size_t kMaxText = kTextBufferSize - 1;

}  // namespace vellumix
