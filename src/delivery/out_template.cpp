#include "delivery/out_template.h"

#include <cstdio>
#include <cstring>

#include "config/paths.h"

namespace vellumix {
namespace {

// Replaces every occurrence of placeholder in work (a 4096-byte buffer).
// The search goes on behind each inserted value, so a value that itself
// holds the placeholder is taken literally instead of being expanded again
// without end.
void replace_all(char (&work)[kTextBufferSize], const char* placeholder, const char* value) {
  const std::size_t placeholder_len = std::strlen(placeholder);
  const std::size_t value_len = std::strlen(value);
  std::size_t from = 0;
  for (;;) {
    char* hit = std::strstr(work + from, placeholder);
    if (hit == nullptr) return;
    const std::size_t at = static_cast<std::size_t>(hit - work);
    char joined[kTextBufferSize];
    *hit = '\0';
    std::snprintf(joined, sizeof joined, "%s%s%s", work, value, hit + placeholder_len);
    std::memcpy(work, joined, sizeof work);
    from = at + value_len;
    if (from >= std::strlen(work)) return;
  }
}

}  // namespace

std::string expand_out_template(const char* templ, const char* home, const char* user) {
  char work[kTextBufferSize];
  std::snprintf(work, sizeof work, "%s", templ);
  replace_all(work, "${HOME}", home);
  replace_all(work, "${USER}", user);
  return work;
}

}  // namespace vellumix
