/*
 * Turns a raw title into a file-name stem inside the buffer it came in; no step makes the text
 * longer, so none needs the buffer's size. sanitize_title runs the steps in a fixed order:
 * optional hex decoding, replacement of unwanted bytes, trimming of underscores, cutting of the
 * extension, shortening. Decoding must come before replacement, because the decoded bytes can be
 * anything, a slash included.
 */
#include "intake/title_sanitizer.h"

#include <cstring>

#include "config/option_table.h"
#include "support/job_log.h"

namespace vellumix {
namespace {

// ASCII tests by hand: the locale must not widen what a file name may hold.
bool in_default_set(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

bool in_alternate_set(unsigned char c) { return c >= 0x80 || in_default_set(c); }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// An underscore lies outside both sets too and is simply replaced by itself.
template <bool (*Keep)(unsigned char)>
void replace_outside(char* title) {
  for (char* p = title; *p != '\0'; ++p) {
    if (!Keep(static_cast<unsigned char>(*p))) *p = '_';
  }
}

// Writes the digits between "<" and the final ">" as bytes over the start of
// the buffer; the output never overtakes the input, two digits per byte.
void decode_in_place(char* title, std::size_t end_marker) {
  std::size_t out = 0;
  int high = -1;
  for (std::size_t i = 1; i < end_marker; ++i) {
    const int v = hex_value(static_cast<unsigned char>(title[i]));
    if (v < 0) continue;  // a blank
    if (high < 0) {
      high = v;
    } else {
      title[out++] = static_cast<char>(high << 4 | v);
      high = -1;
    }
  }
  // An odd last digit counts as the high half of a byte, as if a 0 followed: "<414>" gives 0x41
  // and 0x40.
  if (high >= 0) title[out++] = static_cast<char>(high << 4);
  // A decoded 00 byte ends the title for the string functions that follow: "<410042>" leaves "A".
  title[out] = '\0';
}

void trim_underscores(char* title) {
  std::size_t len = std::strlen(title);
  if (len < 2) return;
  if (title[len - 1] == '_') {
    std::size_t keep = len;
    while (keep > 0 && title[keep - 1] == '_') --keep;
    // A title of underscores only, such as "___", is left to the leading trim below, which moves
    // just the terminator down and so empties it.
    if (keep > 0) {
      write_log(LOG_DEBUG, "removing trailing _ from title: %s", title);
      title[keep] = '\0';
      len = keep;
    }
  }
  if (title[0] == '_') {
    write_log(LOG_DEBUG, "removing leading _ from title: %s", title);
    const std::size_t skip = std::strspn(title, "_");
    std::memmove(title, title + skip, len - skip + 1);
  }
}

void cut_extension(char* title) {
  char* dot = std::strrchr(title, '.');
  // A dot in first place starts the name rather than an extension, so ".pdf" stays whole.
  if (dot == nullptr || dot == title) return;
  // Signed, so that a negative Cut compares as such and cuts nothing. With Cut at 3, "a.pdf" loses
  // its extension and "a.jpeg" keeps it.
  const auto after = static_cast<long long>(std::strlen(dot + 1));
  if (after > option_int(Opt::Cut)) return;
  write_log(LOG_DEBUG, "removing file name extension: %s", dot);
  *dot = '\0';
}

void truncate_title(char* title) {
  // A negative limit becomes a huge one here, and nothing is shortened.
  const auto limit = static_cast<std::size_t>(option_int(Opt::Truncate));
  if (std::strlen(title) <= limit) return;
  title[limit] = '\0';
  write_log(LOG_DEBUG, "truncating title: %s", title);
}

}  // namespace

void default_replace_string(char* title) {
  write_log(LOG_DEBUG, "removing special characters from title: %s", title);
  replace_outside<in_default_set>(title);
}

void alternate_replace_string(char* title) {
  write_log(LOG_DEBUG, "removing alternate special characters from title: %s", title);
  replace_outside<in_alternate_set>(title);
}

void decode_hex_string(char* title) {
  if (title[0] != '<') {
    write_log(LOG_DEBUG, "not a hex string, has no start marker: %s", title);
    return;
  }
  // The whole text is checked before a byte is changed, so a rejected title stays as it was.
  for (std::size_t i = 1;; ++i) {
    const auto c = static_cast<unsigned char>(title[i]);
    if (c == '\0') return;  // no end marker: plain text, nothing to say
    if (hex_value(c) >= 0 || is_blank(c)) continue;
    if (c == '>') {
      write_log(LOG_DEBUG, "got an end marker in the hex string, expecting 0-termination: %s", title + i);
      if (title[i + 1] != '\0') {
        write_log(LOG_DEBUG, "not a hex string, trailing characters after end marker: %s", title + i + 1);
        return;
      }
      decode_in_place(title, i);
      return;
    }
    write_log(LOG_DEBUG, "not a hex string, invalid character: %s", title + i);
    return;
  }
}

int sanitize_title(char* title) {
  if (option_int(Opt::DecodeHexStrings) == 1) {
    write_log(LOG_STATUS, "***Experimental Option: DecodeHexStrings");
    write_log(LOG_DEBUG, "checking for hex strings: %s", title);
    decode_hex_string(title);
    write_log(LOG_DEBUG, "calling alternate_replace_string");
    alternate_replace_string(title);
  } else {
    default_replace_string(title);
  }
  trim_underscores(title);
  cut_extension(title);
  truncate_title(title);
  // Through unsigned char, so that a byte from 0x80 up does not come out negative.
  return static_cast<unsigned char>(title[0]);
}

}  // namespace vellumix
