/*
 * Builds a shell command from a template in one pass from left to right. While copying, the loop
 * tracks whether the shell would stand outside quotes, in single or in double quotes, and that
 * state picks the escaping of the next value. Inserted values bypass the tracking, so a quote
 * inside one does not change the state.
 */
#include "delivery/gscall_template.h"

#include <array>

#include "delivery/shell_quote.h"

namespace vellumix {
namespace {

enum class Quoting { None, Single, Double };

std::string quote_for(Quoting context, const char* value) {
  switch (context) {
    case Quoting::None: return shell_quote(value);
    case Quoting::Double: return escape_for_double_quotes(value);
    case Quoting::Single: return escape_for_single_quotes(value);
  }
  return {};
}

}  // namespace

std::string fill_gscall_template(const char* templ, const char* ghostscript, const char* pdf_level,
                                 const char* output_file, const char* spool_file) {
  const std::array<const char*, 4> values = {ghostscript, pdf_level, output_file, spool_file};
  std::size_t next_value = 0;
  Quoting context = Quoting::None;
  std::string out;

  for (const char* p = templ; *p != '\0'; ++p) {
    const char c = *p;
    // Tested before "%s", so "%%s" comes out as a literal "%s" and uses up no value.
    if (c == '%' && p[1] == '%') {
      out += '%';
      ++p;
      continue;
    }
    if (c == '%' && p[1] == 's') {
      if (next_value == 0) {
        out += values[0];
      } else if (next_value < values.size()) {
        out += quote_for(context, values[next_value]);
      }
      ++next_value;
      ++p;
      continue;
    }
    out += c;
    // Track where the shell will be when it reads the next character.
    if (c == '\\' && context != Quoting::Single && p[1] != '\0') {
      // Only the extra backslash is added here; the next round of the loop meets the "%s" and
      // inserts the value.
      if (p[1] == '%' && p[2] == 's' && next_value >= 1 && next_value < values.size()) {
        // The backslash would protect the first character of the value;
        // protecting the backslash itself keeps the value's quoting whole.
        out += '\\';
      } else if (p[1] == '%' && p[2] == '%') {
        out += '%';
        p += 2;
      } else {
        // Copies the escaped character past the quote checks below, so \" neither opens nor closes
        // a quoted part.
        out += *++p;
      }
      continue;
    }
    if (context == Quoting::None && c == '\'') {
      context = Quoting::Single;
    } else if (context == Quoting::None && c == '"') {
      context = Quoting::Double;
    } else if (context == Quoting::Single && c == '\'') {
      context = Quoting::None;
    } else if (context == Quoting::Double && c == '"') {
      context = Quoting::None;
    }
  }
  return out;
}

}  // namespace vellumix
