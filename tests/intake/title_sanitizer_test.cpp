/*
 * Checks what sanitize_title() makes of a raw document title, which it rewrites in place in a char
 * buffer, under the options DecodeHexStrings, Cut and Truncate. The tables go through
 * expect_cases(), which compares the resulting text and the return value, while the last test
 * compares the complete log of a call. Together they fix the order of the steps: decode, replace
 * characters, trim underscores at the end and then at the start, and only then drop an extension
 * or truncate. The options are global state, so the fixture resets them around each test.
 */
#include "intake/title_sanitizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "config/configured_log.h"
#include "config/option_table.h"
#include "support/job_log.h"

namespace vellumix {
namespace {

using namespace std::string_literals;

class TitleSanitizerTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_options(); }
  void TearDown() override {
    // The Defaults test opens no log, so this call has to work without an open one too.
    close_job_log();
    reset_options();
  }

  // Runs the sanitizer on raw and returns the result text and value.
  static std::pair<std::string, int> sanitize(const std::string& raw) {
    char title[kTextBufferSize] = {};
    raw.copy(title, kMaxText);
    const int first = sanitize_title(title);
    return {title, first};
  }

  // Leaves the options set by the caller in force and adds only the log's own, so a test picks
  // DecodeHexStrings before calling. Log and LogType must be set before the log is opened, and the
  // log is closed before it is read back. The file is removed first, so that the result holds the
  // messages of this one call.
  std::vector<std::string> logged_messages(const std::string& raw) {
    ::unlink((dir_ / "vellumix-Sanitize_log").c_str());
    ::setenv("PRINTER", "Sanitize", 1);
    set_option(OPTSRC_CONFIG, "Log", dir_.path().c_str());
    set_option(OPTSRC_CONFIG, "LogType", "7");
    open_job_log();
    sanitize(raw);
    close_job_log();
    ::unsetenv("PRINTER");
    return test::log_messages(dir_ / "vellumix-Sanitize_log");
  }

  test::TempDir dir_;
};

struct Case {
  std::string raw;
  std::string expected;
};

// Runs under whatever options are set at the time of the call; nothing is reset between cases.
void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE("title \"" + c.raw + "\"");
    // std::string::copy() writes no terminator. The zero-filled array supplies it, and kMaxText
    // keeps a long title from filling the buffer.
    char title[kTextBufferSize] = {};
    c.raw.copy(title, kMaxText);
    const int first = sanitize_title(title);
    EXPECT_EQ(std::string(title), c.expected);
    // The return value is the first byte of the result, 0 for an empty one. It is compared as
    // unsigned: "\xe9" has to come back as 233, not as a negative number.
    EXPECT_EQ(first, static_cast<unsigned char>(c.expected.c_str()[0]));
  }
}

// By default an extension of up to three characters goes and 64 bytes remain. "(My Report).doc\n"
// becomes "_My_Report_.doc_", is trimmed to "My_Report_.doc" and then loses ".doc"; the underscore
// this uncovers stays, as trimming is already over. For the same reason 63 x's and "_.pdfyyyyy"
// keep their underscore when truncated to 64. Replacement works by bytes, so the two-byte é and
// the blank after it give three underscores. A lone "_" survives, but a longer run of them is
// emptied.
TEST_F(TitleSanitizerTest, Defaults) {
  expect_cases({
      {"Q3 Sales Report", "Q3_Sales_Report"},
      {"(My Report).doc\n", "My_Report_"},
      {"D:\\Users\\doc.txt", "D__Users_doc"},
      {"archive.tar.gz", "archive.tar"},
      {"notes-1.2.3", "notes-1.2"},
      {"letter.docx", "letter.docx"},
      {".profile", ".profile"},
      {"a+b-c.d_e", "a+b-c"}, {"a+b-c.d_ef", "a+b-c.d_ef"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"___", ""},
      {"???", ""},
      {"?", "_"},
      {"_", "_"},
      {"_a_", "a"},
      {"x__y", "x__y"},
      {"", ""},
      {"Caf\xc3\xa9 au lait", "Caf___au_lait"},
      {"report.", "report"},
      {"$(rm -rf ~)`id`|sh;'\"", "rm_-rf____id__sh"},
      {std::string(70, 'x'), std::string(64, 'x')},
      {std::string(63, 'x') + "_.pdf" + std::string(5, 'y'), std::string(63, 'x') + "_"},
      {std::string(63, 'x') + ".yy", std::string(63, 'x')},
  });
}

TEST_F(TitleSanitizerTest, CutAndTruncateOptions) {
  // Cut is the greatest number of characters after the last dot that still counts as an extension:
  // 0 removes only a bare final dot, and -1 turns the step off.
  set_option(OPTSRC_CONFIG, "Cut", "0");
  expect_cases({{"report.", "report"}, {"report.p", "report.p"}});
  set_option(OPTSRC_CONFIG, "Cut", "-1");
  expect_cases({{"report.", "report."}, {"a.b", "a.b"}});
  set_option(OPTSRC_CONFIG, "Cut", "4");
  expect_cases({{"letter.docx", "letter"}, {"letter.pages", "letter.pages"}});
  set_option(OPTSRC_CONFIG, "Cut", "3");
  set_option(OPTSRC_CONFIG, "Truncate", "8");
  // "__abcdefg.h__" is longer than 8, but trimming and cutting leave the 7 characters "abcdefg",
  // so nothing is truncated.
  expect_cases({{"abcdefghij", "abcdefgh"}, {"abcdefgh", "abcdefgh"}, {"__abcdefg.h__", "abcdefg"}});
}

// A title is decoded only if it is entirely one <...> string of hex digits and blanks; a newline
// after the ">" is enough to leave it as text. Decoding comes before replacement, so "<2F2E2E2F>"
// gives "/../", then "_.._", then ".." and, with the bare final dot cut, ".". A decoded zero byte
// ends the title, which empties "<0041>". With the option on, bytes above 0x7F are kept, even in
// titles that are not hex strings.
TEST_F(TitleSanitizerTest, HexStrings) {
  set_option(OPTSRC_CONFIG, "DecodeHexStrings", "1");
  expect_cases({
      {"<48656C6C6F>", "Hello"},
      {"<48 65 6c 6C\t6f>", "Hello"},
      {"<414>", "A"},
      // An odd last digit is the high half of one more byte.
      {"<413>", "A0"},
      {"<41 5>", "AP"},
      {"<41E>", "A\xe0"},
      {"<7>", "p"},
      {"<>", ""},
      {"< \t>", ""},
      {"<E9>", "\xe9"},
      {"<0041>", ""},
      {"<4G>", "4G"},
      {"<41>x", "41_x"},
      {"<48656C6C6F>\n", "48656C6C6F"},
      {"<41 42", "41_42"},
      {"<", "_"},
      {"<2F2E2E2F>", "."},
      {"Caf\xc3\xa9 au lait", "Caf\xc3\xa9_au_lait"},
  });
}

TEST_F(TitleSanitizerTest, Messages) {
  struct MessageCase {
    bool hex;
    std::string raw;
    std::vector<std::string> expected;
  };
  // The lists are compared whole and in order, so an added, reworded or moved message fails the
  // test. The trimming messages show the title before their step, the truncating one shows it
  // afterwards. For "<414>" the odd digit 4 becomes 0x40, "@", which is replaced by "_" and
  // trimmed.
  const MessageCase cases[] = {
      {false, "__My Report.doc_",
       {"[DEBUG] removing special characters from title: __My Report.doc_",
        "[DEBUG] removing trailing _ from title: __My_Report.doc_", "[DEBUG] removing leading _ from title: __My_Report.doc",
        "[DEBUG] removing file name extension: .doc"}},
      {false, "___", {"[DEBUG] removing special characters from title: ___", "[DEBUG] removing leading _ from title: ___"}},
      {false, std::string(66, 'a'),
       {"[DEBUG] removing special characters from title: " + std::string(66, 'a'),
        "[DEBUG] truncating title: " + std::string(64, 'a')}},
      {true, "<41>",
       {"[STATUS] ***Experimental Option: DecodeHexStrings", "[DEBUG] checking for hex strings: <41>",
        "[DEBUG] got an end marker in the hex string, expecting 0-termination: >", "[DEBUG] calling alternate_replace_string",
        "[DEBUG] removing alternate special characters from title: A"}},
      {true, "<414>",
       {"[STATUS] ***Experimental Option: DecodeHexStrings", "[DEBUG] checking for hex strings: <414>",
        "[DEBUG] got an end marker in the hex string, expecting 0-termination: >", "[DEBUG] calling alternate_replace_string",
        "[DEBUG] removing alternate special characters from title: A@", "[DEBUG] removing trailing _ from title: A_"}},
      {true, "<41>x",
       {"[STATUS] ***Experimental Option: DecodeHexStrings", "[DEBUG] checking for hex strings: <41>x",
        "[DEBUG] got an end marker in the hex string, expecting 0-termination: >x",
        "[DEBUG] not a hex string, trailing characters after end marker: x", "[DEBUG] calling alternate_replace_string",
        "[DEBUG] removing alternate special characters from title: <41>x", "[DEBUG] removing leading _ from title: _41_x"}},
      {true, "<4G>",
       {"[STATUS] ***Experimental Option: DecodeHexStrings", "[DEBUG] checking for hex strings: <4G>",
        "[DEBUG] not a hex string, invalid character: G>", "[DEBUG] calling alternate_replace_string",
        "[DEBUG] removing alternate special characters from title: <4G>", "[DEBUG] removing trailing _ from title: _4G_",
        "[DEBUG] removing leading _ from title: _4G"}},
      {true, "Plain",
       {"[STATUS] ***Experimental Option: DecodeHexStrings", "[DEBUG] checking for hex strings: Plain",
        "[DEBUG] not a hex string, has no start marker: Plain", "[DEBUG] calling alternate_replace_string",
        "[DEBUG] removing alternate special characters from title: Plain"}},
      {true, "<41 42",
       {"[STATUS] ***Experimental Option: DecodeHexStrings", "[DEBUG] checking for hex strings: <41 42",
        "[DEBUG] calling alternate_replace_string", "[DEBUG] removing alternate special characters from title: <41 42",
        "[DEBUG] removing leading _ from title: _41_42"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("title \"" + c.raw + "\"");
    // Must come before set_option(), and logged_messages() sets the log options again afterwards.
    reset_options();
    set_option(OPTSRC_CONFIG, "DecodeHexStrings", c.hex ? "1" : "0");
    EXPECT_EQ(logged_messages(c.raw), c.expected);
  }
}

}  // namespace
}  // namespace vellumix
