/*
 * Escapes text byte by byte for the shell's two quoting styles; shell_quote() adds the outer
 * single quotes itself, while the two escape functions leave the surrounding quotes to their
 * caller.
 */
#include "delivery/shell_quote.h"

namespace vellumix {

std::string escape_for_single_quotes(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\'') {
      // A backslash is literal inside single quotes, so the quote character has to be written
      // between two quoted stretches.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out;
}

std::string shell_quote(std::string_view value) { return "'" + escape_for_single_quotes(value) + "'"; }

std::string escape_for_double_quotes(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '$' || c == '`' || c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace vellumix
