#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <string>

// Shared pieces of the fuzz targets: a job log that formats every line and
// writes it nowhere, option values drawn from the input, and the rules that
// every final title must keep.

namespace vellumix::fuzz {

// Prints the failed rule and aborts, so that libFuzzer keeps the input.
[[noreturn]] void fail(const char* file, int line, const char* what, const std::string& detail);

#define FUZZ_CHECK(cond, detail)                                              \
  do {                                                                        \
    if (!(cond)) ::vellumix::fuzz::fail(__FILE__, __LINE__, #cond, (detail)); \
  } while (0)

// A private directory for this process, removed at exit.
const std::string& scratch_dir();

// Built-in options, with every log level switched on. The job log is open
// from the first call on and points at /dev/null, so each message is
// formatted in full (a title reaching a format would show) at little cost.
void reset_options_with_log();

// A value text for an integer option: mostly small numbers near the
// limits, sometimes any 32-bit number or a text that is not one at all.
std::string number_text(FuzzedDataProvider& input);

// Sets "DecodeHexStrings", "Cut", "Truncate", "Label" and "TitlePref" from
// the input, through set_option as a configuration file would.
void set_title_options(FuzzedDataProvider& input);

// What sanitize_title must leave: a text no longer than the raw title or
// "Truncate", of allowed bytes only, without a leading "_" (unless it is
// one byte long), and result its first byte.
void check_sanitized_title(const char* title, std::size_t raw_length, int result);

// What the title selection must leave: a zero-terminated text, never empty,
// never "." or "..", without "/", of allowed bytes only, labelled as
// "Label" says, its stem no longer than "Truncate" unless it is the
// default title.
void check_final_title(const char* title, int job_id);

}  // namespace vellumix::fuzz
