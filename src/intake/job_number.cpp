#include "intake/job_number.h"

#include <cstring>

#include "config/number_text.h"

namespace vellumix {
namespace {

// 1 to 10 digits, the first not 0: one way only to write each number, so
// that two jobs never share a text.
std::size_t plain_number_length(const char* text) {
  const std::size_t n = std::strspn(text, "0123456789");
  return n >= 1 && n <= 10 && text[0] != '0' ? n : 0;
}

bool is_application_job_number(const char* text) {
  const std::size_t printer = plain_number_length(text);
  if (printer == 0 || text[printer] != '.') return false;
  const char* job = text + printer + 1;
  const std::size_t number = plain_number_length(job);
  return number != 0 && job[number] == '\0';
}

}  // namespace

std::string job_number_text(const char* job_id) {
  if (is_application_job_number(job_id)) return job_id;
  return std::to_string(read_decimal(job_id));
}

}  // namespace vellumix
