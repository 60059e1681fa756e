#include "intake/job_number.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "config/number_text.h"

namespace vellumix {
namespace {

// The scheduler's job ids read as they always were ("%i" of the number);
// the printer application's "PRINTER.JOB" stays as it is, and only in its
// one spelling, so that no two jobs share a label.
TEST(JobNumberText, SchedulerIdsAsBeforeApplicationNumbersAsGiven) {
  struct Case {
    const char* job_id;
    const char* expected;
  };
  const Case cases[] = {
      {"42", "42"},          {"1", "1"},           {"2147483647", "2147483647"}, {"99999999999", "2147483647"},
      {"-3", "-3"},          {"", "0"},            {" 7", "7"},                  {"12abc", "12"},
      {"2.5", "2.5"},        {"1.1", "1.1"},       {"2147483647.2147483647", "2147483647.2147483647"},
      {"0.5", "0"},          {"02.5", "2"},        {"2.05", "2"},                {"2.0", "2"},
      {"2.", "2"},           {".5", "0"},          {"2.5.1", "2"},               {"2.5 ", "2"},
      {"-2.5", "-2"},        {"+2.5", "2"},        {"12345678901.1", "2147483647"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(job_number_text(c.job_id), c.expected) << "job id \"" << c.job_id << "\"";
    // Whatever is not the application's spelling is what "%i" made of it.
    if (std::string(c.expected).find('.') == std::string::npos) {
      char classic[16];
      std::snprintf(classic, sizeof classic, "%i", read_decimal(c.job_id));
      EXPECT_EQ(job_number_text(c.job_id), classic) << "job id \"" << c.job_id << "\"";
    }
  }
}

}  // namespace
}  // namespace vellumix
