// The title sanitizer and the title selection under every option value:
// whatever the PS title and the job's title argument hold, the final title
// keeps the rules in check_final_title.
//
// Input: the option values and the job id (drawn from the end), the PS
// title as the scanner may leave it (up to a backslash that does not
// double another), and the title argument (the rest).

#include <cstring>

#include "config/paths.h"
#include "fuzz_support.h"
#include "intake/title_sanitizer.h"
#include "intake/title_selection.h"

using namespace vellumix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  fuzz::reset_options_with_log();
  fuzz::set_title_options(input);
  const int job_id = input.ConsumeIntegral<int>();
  const std::string ps_title = input.ConsumeRandomLengthString(kMaxText);
  const std::string cmdline_title = input.ConsumeRemainingBytesAsString();

  // The buffer as the scanner leaves it: text, then zeros.
  char title[kTextBufferSize] = {};
  std::memcpy(title, ps_title.data(), ps_title.size());
  const std::size_t raw_length = std::strlen(title);

  char sanitized[kTextBufferSize];
  std::memcpy(sanitized, title, sizeof title);
  const int result = sanitize_title(sanitized);
  fuzz::check_sanitized_title(sanitized, raw_length, result);

  select_title(title, cmdline_title.c_str(), job_id);
  fuzz::check_final_title(title, job_id);
  return 0;
}
