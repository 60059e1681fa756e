#pragma once

#include <string>
#include <string_view>

namespace vellumix {

// The value as one single-quoted shell word: 'it'\''s'.
std::string shell_quote(std::string_view value);

// The value for a place inside a double-quoted stretch: a backslash before
// each "$", "`", '"' and "\".
std::string escape_for_double_quotes(std::string_view value);

// The value for a place inside a single-quoted stretch: each "'" closes the
// stretch, is written escaped, and reopens it.
std::string escape_for_single_quotes(std::string_view value);

}  // namespace vellumix
