#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vellumix {

// count bytes from the kernel's random source, as lower-case hex text: a
// name part that no other account can guess. Nothing (errno set) when the
// kernel gives none.
std::optional<std::string> random_hex(std::size_t count);

}  // namespace vellumix
