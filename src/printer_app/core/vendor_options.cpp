/*
 * Builds the table of backend options offered as job attributes, and turns a job's value for one
 * of them into the backend's text form. A keyword option pairs keywords and values by index; an
 * integer option leaves both spans empty and carries a range instead, and that emptiness is what
 * tells the two kinds apart. A value that is not offered gives nullopt, so the caller can leave
 * the option out.
 */
#include "printer_app/core/vendor_options.h"

#include <array>

#include "config/option_catalog.h"

namespace vellumix::printer_app {
namespace {

// Each keyword array and its value array must keep the same length and order, since only the index
// links them.
constexpr std::array<const char*, 5> kPdfKeywords = {"pdf-1.3", "pdf-1.4", "pdf-1.5", "pdf-1.6", "pdf-1.7"};
constexpr std::array<const char*, 5> kPdfValues = {"1.3", "1.4", "1.5", "1.6", "1.7"};
constexpr std::array<const char*, 3> kLabelKeywords = {"none", "before-title", "after-title"};
constexpr std::array<const char*, 3> kLabelValues = {"0", "1", "2"};
constexpr std::array<const char*, 2> kTitleKeywords = {"document-title", "job-title"};
constexpr std::array<const char*, 2> kTitleValues = {"0", "1"};

// The PPD's choices: numbers up to 255 for the two integer options.
constexpr int kLargestChoice = 255;

// The keyword whose backend value is the option's built-in default.
const char* default_keyword(Opt backend, std::span<const char* const> keywords, std::span<const char* const> values) {
  const OptionInfo& info = option_info(backend);
  // Compared as text, so that numeric and textual options share one loop: a built-in number of 1
  // becomes "1", which among the label values selects "before-title".
  const std::string value = stores_text(info.rule) ? info.text : std::to_string(info.number);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (value == values[i]) return keywords[i];
  }
  // The built-in default is not among the offered choices, so there is no keyword for it.
  return nullptr;
}

VendorOption keyword_option(const char* attribute, Opt backend, std::span<const char* const> keywords,
                            std::span<const char* const> values) {
  return {attribute, option_info(backend).key, keywords, values, default_keyword(backend, keywords, values)};
}

// The backend's range and default, up to the PPD's largest choice.
VendorOption integer_option(const char* attribute, Opt backend) {
  const OptionInfo& info = option_info(backend);
  // The initializers follow the field order of VendorOption: empty spans and no default keyword,
  // then lower bound, upper bound and default number.
  return {attribute, info.key, {}, {}, nullptr, stored_range(info.rule).lower, kLargestChoice, info.number};
}

}  // namespace

// The backend's keys, defaults and lower bounds (config/option_catalog.h);
// the keywords are the PPD's choices.
std::span<const VendorOption> vendor_options() {
  // Built once, on the first call. The spans point to constant arrays of this namespace, so they
  // stay valid as long as the program runs.
  static const std::array<VendorOption, 5> options = {{
      keyword_option("vellumix-pdf-version", Opt::PDFVer, kPdfKeywords, kPdfValues),
      keyword_option("vellumix-label", Opt::Label, kLabelKeywords, kLabelValues),
      keyword_option("vellumix-title-preference", Opt::TitlePref, kTitleKeywords, kTitleValues),
      integer_option("vellumix-truncate", Opt::Truncate),
      integer_option("vellumix-cut", Opt::Cut),
  }};
  return options;
}

std::optional<std::string> vendor_keyword_option(const VendorOption& option, const std::string& keyword) {
  for (std::size_t i = 0; i < option.keywords.size(); ++i) {
    // "pdf-1.5" is at index 2, so "1.5" follows the key. An integer option has no keywords and
    // falls through to nullopt.
    if (keyword == option.keywords[i]) return std::string(option.backend_key) + "=" + option.values[i];
  }
  return std::nullopt;
}

std::optional<std::string> vendor_integer_option(const VendorOption& option, int number) {
  // Both bounds are included: 255 passes and 256 does not. A keyword option is turned away here,
  // as its range fields are merely zero.
  if (!option.keywords.empty() || number < option.lower || number > option.upper) return std::nullopt;
  return std::string(option.backend_key) + "=" + std::to_string(number);
}

}  // namespace vellumix::printer_app
