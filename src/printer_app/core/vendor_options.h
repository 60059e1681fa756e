#pragma once

// The backend's job options that the printer offers as IPP job attributes
// of its own, and how a job's value becomes the backend's "Key=value".
#include <optional>
#include <span>
#include <string>

namespace vellumix::printer_app {

struct VendorOption {
  const char* attribute;     // IPP job attribute (and "-default", "-supported")
  const char* backend_key;   // the backend's option
  // Keyword attributes: the keywords and the backend value of each, in
  // order; integer attributes: none, and the range below.
  std::span<const char* const> keywords;
  std::span<const char* const> values;
  const char* default_keyword;
  int lower = 0, upper = 0, default_number = 0;
};

std::span<const VendorOption> vendor_options();

// "Key=value" for a job's keyword or integer value, or nothing when the
// value is not one the printer offers.
std::optional<std::string> vendor_keyword_option(const VendorOption& option, const std::string& keyword);
std::optional<std::string> vendor_integer_option(const VendorOption& option, int number);

}  // namespace vellumix::printer_app
