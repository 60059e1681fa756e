/*
 * Runs the two line readers over the same documents and compares the lines they give with expected
 * lists. Each document goes into a stream, a DocumentInput reads from it, and one Line is refilled
 * until the reader returns false. Both readers are called through one function pointer type, so
 * the same loop drives either.
 */
#include "intake/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intake/failing_stream.h"

namespace vellumix {
namespace {

using namespace std::string_literals;
using ReadLine = bool (*)(Line&, DocumentInput&);

// The stream is declared before the input, which works on its raw pointer, and so is destroyed
// after it. Each line is copied out before the next read refills the same Line.
std::vector<std::string> read_all(const std::string& data, ReadLine read) {
  UniqueFile stream = test::memory_stream(data);
  DocumentInput input(stream.get());
  Line line;
  std::vector<std::string> lines;
  while (read(line, input)) lines.emplace_back(line.bytes());
  return lines;
}

TEST(LineReaderTest, SplitsLines) {
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::string> traditional;
    std::vector<std::string> any_eol;
  };
  // A line end behind these 4095 bytes no longer fits and comes as a line of its own, while 4093
  // bytes plus CR LF just fit.
  const std::string max(kMaxText, 'x');
  const Case cases[] = {
      {"LF", "a\nb\n", {"a\n", "b\n"}, {"a\n", "b\n"}},
      {"last line without an end", "a\nb", {"a\n", "b"}, {"a\n", "b"}},
      {"CR LF", "a\r\nb\r\n", {"a\r\n", "b\r\n"}, {"a\r", "\n", "b\r", "\n"}},
      {"CR only", "a\rb\r", {"a\rb\r"}, {"a\r", "b\r"}},
      {"form feed", "a\fb", {"a\fb"}, {"a\f", "b"}},
      {"empty", "", {}, {}},
      {"empty lines", "\n\n", {"\n", "\n"}, {"\n", "\n"}},
      {"zero bytes", "a\0b\n\0\n"s, {"a\0b\n"s, "\0\n"s}, {"a\0b\n"s, "\0\n"s}},
      {"4095 bytes", max + "\n", {max, "\n"}, {max, "\n"}},
      {"4096 bytes", max + "x\n", {max, "x\n"}, {max, "x\n"}},
      {"CR LF as the last two of 4095 bytes", max.substr(2) + "\r\n", {max.substr(2) + "\r\n"}, {max.substr(2) + "\r", "\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_all(c.data, read_line_traditional), c.traditional);
    EXPECT_EQ(read_all(c.data, read_line_any_eol), c.any_eol);
  }
}

// Lines of every length cross the input's block boundaries.
TEST(LineReaderTest, LinesAcrossBlocks) {
  for (const bool any_eol : {false, true}) {
    SCOPED_TRACE(any_eol ? "any line end" : "traditional");
    std::string data;
    std::vector<std::string> expected;
    for (std::size_t i = 0; data.size() < 600 * 1024; ++i) {
      std::string line(i * 37 % 5000, static_cast<char>('a' + i % 26));
      // CR goes in only for the reader that ends lines at it; the traditional one would run on
      // into the next line.
      line += any_eol && i % 3 == 0 ? "\r" : "\n";
      data += line;
      // Round 135 makes 4995 letters and an end, 4996 bytes, so pieces of 4095 and 901 are
      // expected.
      for (std::size_t at = 0; at < line.size(); at += kMaxText) expected.push_back(line.substr(at, kMaxText));
    }
    EXPECT_TRUE(read_all(data, any_eol ? read_line_any_eol : read_line_traditional) == expected);
  }
}

// What the line holds once no more line comes: the last line at the end of
// the input, the bytes read so far after a read error.
TEST(LineReaderTest, LineKeptWhenNoLineComes) {
  struct Case {
    const char* name;
    bool fails;
    std::string data;
    std::vector<std::string> lines;
    // After an error at a line start there are no new bytes, so the line before it stays.
    std::string kept;
  };
  const Case cases[] = {
      {"end of input", false, "one\nlast", {"one\n", "last"}, "last"},
      {"read error inside a line", true, "whole\nunfin", {"whole\n"}, "unfin"},
      {"read error at a line start", true, "whole\n", {"whole\n"}, "whole\n"},
  };
  for (const auto& c : cases) {
    for (const ReadLine read : {read_line_traditional, read_line_any_eol}) {
      SCOPED_TRACE(std::string(c.name) + (read == read_line_any_eol ? ", any line end" : ", traditional"));
      UniqueFile stream = c.fails ? test::failing_stream(c.data) : test::memory_stream(c.data);
      DocumentInput input(stream.get());
      Line line;
      std::vector<std::string> lines;
      while (read(line, input)) lines.emplace_back(line.bytes());
      EXPECT_EQ(lines, c.lines);
      EXPECT_EQ(line.bytes(), c.kept);
      EXPECT_FALSE(read(line, input)) << "the end stays";
      // Compared after the extra read, which must therefore leave the kept text as it was.
      EXPECT_STREQ(line.text(), c.kept.c_str());
    }
  }
}

}  // namespace
}  // namespace vellumix
