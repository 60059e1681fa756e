/*
 * Checks the table of vendor options and the two functions that turn a job's value into a backend
 * option, one for keywords and one for numbers. Each table row goes through one of them and
 * expects either the exact option text or a refusal. The last test walks the whole table, so a
 * newly added option is checked without a new row here.
 */
#include "printer_app/core/vendor_options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace vellumix::printer_app {
namespace {

// The reference leaves the loop, so vendor_options() has to return a container that outlives the
// call. An unknown name throws, which fails the test at that row.
const VendorOption& option(const char* attribute) {
  for (const VendorOption& o : vendor_options()) {
    if (std::strcmp(o.attribute, attribute) == 0) return o;
  }
  throw std::runtime_error(attribute);
}

TEST(VendorOptionsTest, JobValuesBecomeTheBackendsOptions) {
  struct Case {
    const char* attribute;
    // Also picks the function under test: a null keyword sends number to vendor_integer_option,
    // otherwise number is ignored.
    const char* keyword;  // nullptr: the number
    int number;
    const char* expected;  // nullptr: refused
  };
  const Case cases[] = {
      {"vellumix-pdf-version", "pdf-1.7", 0, "PDFVer=1.7"},
      {"vellumix-pdf-version", "pdf-2.0", 0, nullptr},
      {"vellumix-pdf-version", "1.7", 0, nullptr},
      {"vellumix-label", "after-title", 0, "Label=2"},
      {"vellumix-title-preference", "job-title", 0, "TitlePref=1"},
      {"vellumix-truncate", nullptr, 8, "Truncate=8"},
      {"vellumix-truncate", nullptr, 7, nullptr},
      {"vellumix-truncate", nullptr, 256, nullptr},
      {"vellumix-cut", nullptr, -1, "Cut=-1"},
      {"vellumix-cut", nullptr, -2, nullptr},
      {"vellumix-label", nullptr, 1, nullptr},  // a keyword attribute takes no number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attribute) + " " + (c.keyword ? c.keyword : std::to_string(c.number)));
    const VendorOption& o = option(c.attribute);
    // For vellumix-truncate the rows accept 8 and refuse 7 and 256; for vellumix-cut they accept
    // -1 and refuse -2, which pins both lower bounds.
    const auto got = c.keyword ? vendor_keyword_option(o, c.keyword) : vendor_integer_option(o, c.number);
    if (c.expected == nullptr) {
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.expected);
    }
  }
}

// IPP keywords and the attribute names PAPPL accepts: lower case, digits, "-".
TEST(VendorOptionsTest, NamesAndDefaultsAreValid) {
  for (const VendorOption& o : vendor_options()) {
    for (const char* p = o.attribute; *p; ++p) EXPECT_TRUE(std::islower(*p) || std::isdigit(*p) || *p == '-') << o.attribute;
    // An empty keyword list marks a numeric option. Either kind's default must pass the same check
    // as a job's own value.
    if (!o.keywords.empty()) {
      EXPECT_TRUE(vendor_keyword_option(o, o.default_keyword).has_value()) << o.attribute;
      for (const char* k : o.keywords) EXPECT_TRUE(std::islower(k[0])) << k;
    } else {
      EXPECT_TRUE(vendor_integer_option(o, o.default_number).has_value()) << o.attribute;
    }
  }
}

}  // namespace
}  // namespace vellumix::printer_app
