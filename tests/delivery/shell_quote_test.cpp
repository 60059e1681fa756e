/*
 * Passes quoted values through the real shell and compares the words it hands back with the
 * originals, both for values quoted whole and for values escaped inside quotes already written
 * around them.
 */
#include "delivery/shell_quote.h"

#include <gtest/gtest.h>

#include <string>

#include "base/shell_runner.h"
#include "common/test_helpers.h"
#include "delivery/awkward_values.h"

namespace vellumix {
namespace {

// What the real shell makes of a command: each word printed in brackets.
std::string shell_words(const std::string& words) {
  test::TempDir dir;
  const std::string out = dir / "out";
  // printf repeats its format for each argument, so a value split in two would show as [a][b].
  const std::string command = "printf '[%s]' " + words + " > " + shell_quote(out);
  EXPECT_EQ(run_shell_command(command.c_str()), 0) << command;
  return test::read_file(out);
}

TEST(ShellQuoteTest, TheShellReadsBackEachValueAsOneWord) {
  for (const char* value : test::kAwkwardValues) {
    SCOPED_TRACE(value);
    EXPECT_EQ(shell_words(shell_quote(value)), "[" + std::string(value) + "]");
  }
}

TEST(ShellQuoteTest, QuotesAreWrittenAsTheSpecifiedSequence) {
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
  // The round trip can't reveal a lost empty word, since printf without arguments prints [] too;
  // the exact text does.
  EXPECT_EQ(shell_quote(""), "''");
}

TEST(ShellQuoteTest, EachShellContextKeepsTheValueWhole) {
  for (const char* value : test::kAwkwardValues) {
    SCOPED_TRACE(value);
    const std::string v = value;
    EXPECT_EQ(shell_words("\"x" + escape_for_double_quotes(v) + "y\""), "[x" + v + "y]");
    EXPECT_EQ(shell_words("'x" + escape_for_single_quotes(v) + "y'"), "[x" + v + "y]");
  }
}

}  // namespace
}  // namespace vellumix
