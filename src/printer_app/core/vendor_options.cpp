#include "printer_app/core/vendor_options.h"

#include <array>

namespace vellumix::printer_app {
namespace {

constexpr std::array<const char*, 5> kPdfKeywords = {"pdf-1.3", "pdf-1.4", "pdf-1.5", "pdf-1.6", "pdf-1.7"};
constexpr std::array<const char*, 5> kPdfValues = {"1.3", "1.4", "1.5", "1.6", "1.7"};
constexpr std::array<const char*, 3> kLabelKeywords = {"none", "before-title", "after-title"};
constexpr std::array<const char*, 3> kLabelValues = {"0", "1", "2"};
constexpr std::array<const char*, 2> kTitleKeywords = {"document-title", "job-title"};
constexpr std::array<const char*, 2> kTitleValues = {"0", "1"};

// The same defaults as the project's PPD.
const std::array<VendorOption, 5> kOptions = {{
    {"vellumix-pdf-version", "PDFVer", kPdfKeywords, kPdfValues, "pdf-1.4"},
    {"vellumix-label", "Label", kLabelKeywords, kLabelValues, "none"},
    {"vellumix-title-preference", "TitlePref", kTitleKeywords, kTitleValues, "document-title"},
    {"vellumix-truncate", "Truncate", {}, {}, nullptr, 8, 255, 64},
    {"vellumix-cut", "Cut", {}, {}, nullptr, -1, 255, 3},
}};

}  // namespace

std::span<const VendorOption> vendor_options() { return kOptions; }

std::optional<std::string> vendor_keyword_option(const VendorOption& option, const std::string& keyword) {
  for (std::size_t i = 0; i < option.keywords.size(); ++i) {
    if (keyword == option.keywords[i]) return std::string(option.backend_key) + "=" + option.values[i];
  }
  return std::nullopt;
}

std::optional<std::string> vendor_integer_option(const VendorOption& option, int number) {
  if (!option.keywords.empty() || number < option.lower || number > option.upper) return std::nullopt;
  return std::string(option.backend_key) + "=" + std::to_string(number);
}

}  // namespace vellumix::printer_app
