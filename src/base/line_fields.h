#pragma once

// Fields of a line split at single spaces. A text field is "=" and its
// percent-encoded text, so it is never empty and holds no space.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/percent_text.h"

namespace vellumix {

inline std::string text_field(const std::string& text) { return "=" + percent_encode(text); }

inline std::optional<std::string> field_text(std::string_view field) {
  if (field.empty() || field[0] != '=') return std::nullopt;
  return percent_decode(std::string(field.substr(1)));
}

inline std::vector<std::string_view> line_fields(std::string_view line) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t space = line.find(' ');
    out.push_back(line.substr(0, space));
    if (space == std::string_view::npos) return out;
    line.remove_prefix(space + 1);
  }
}

}  // namespace vellumix
