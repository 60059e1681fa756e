/*
 * Walks TextLines over short texts and compares the lines it yields and whether each was ended by
 * a newline.
 */
#include "base/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellumix {
namespace {

TEST(TextLinesTest, LinesAndTheLastOneCutShort) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
    bool last_whole;  // when there are lines
  };
  const Case cases[] = {
      {"", {}, false},
      {"a", {"a"}, false},
      {"a\n", {"a"}, true},
      {"a\nbc", {"a", "bc"}, false},
      {"\n\n", {"", ""}, true},
      {"a\r\nb\n", {"a\r", "b"}, true},  // only '\n' ends a line
      {"a\tb\n\nc\n", {"a\tb", "", "c"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    TextLines lines(c.text);
    std::vector<std::string> got;
    std::vector<bool> whole;
    for (std::string_view line; lines.next(line);) {
      got.emplace_back(line);
      // whole() tells of the line that next() has just given, so it is asked once per round.
      whole.push_back(lines.whole());
    }
    EXPECT_EQ(got, c.lines);
    // A line with another after it must be whole; only the last depends on last_whole. "a\nbc"
    // thus expects true, then false, and the empty text checks no flags.
    for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(whole[i], i + 1 < whole.size() || c.last_whole) << i;
  }
}

}  // namespace
}  // namespace vellumix
