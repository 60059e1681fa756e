// The intake's scan, with its runs of plain lines taken sixteen bytes and a
// window at a time, held against the plain line-by-line scan on documents
// whose marked lines fall at every place around those blocks and windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "config/configured_log.h"
#include "config/option_table.h"
#include "intake/failing_stream.h"
#include "intake/intake.h"
#include "intake/reference_scan.h"
#include "intake/title_selection.h"
#include "support/job_log.h"

namespace vellumix {
namespace {

// Every "\n" of text as the given line end.
std::string with_line_ends(const std::string& text, const std::string& eol) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += eol;
    } else {
      out += c;
    }
  }
  return out;
}

// A message as the log holds it: cut to the log's 4095 bytes, a line end
// inside it as a blank, the line ends at its very end kept.
std::string as_logged(std::string message) {
  message.resize(std::min(message.size(), kMaxText));
  std::size_t end = message.size();
  while (end > 0 && (message[end - 1] == '\n' || message[end - 1] == '\r')) --end;
  for (std::size_t i = 0; i < end; ++i) {
    if (message[i] == '\n' || message[i] == '\r') message[i] = ' ';
  }
  return message + "\n";
}

// What follows the filler: each puts a line that the scan must see (an end
// marker, a title, an embedded document, a "%" behind a CR) where the
// filler leaves it, and something behind it that must not be copied.
const char* const kMarkedTails[] = {
    "%%EOF\nbehind\n",
    "%%Title: Placed\n%%EOF\nbehind\n",
    "%!PS-Adobe-3.0 EPSF-3.0\n%%Title: Inner\n%%EOF\n%%Title: Outer\n%%EOF\nbehind\n",
    "ab\r%%EOF x\nmore\n%%EOF\nbehind\n",
    "%!PS-Adobe\r\n%%Title: Again\n%%EOF\nbehind\n",
    "%%EOF",       // the end marker in the last bytes
    "%%Title: Last",  // a title in the last bytes
};

// Fillers that put the next line's first byte at `offset` bytes behind the
// start line: one line, lines of 16 bytes, or (for offsets near a window)
// one line longer than the window, which is read in 4095-byte pieces.
std::vector<std::string> fillers(std::size_t offset) {
  std::vector<std::string> out;
  if (offset == 0) return {""};
  out.push_back(std::string(offset - 1, 'x') + "\n");
  std::string lines;
  while (lines.size() + 16 <= offset) lines += std::string(15, 'y') + "\n";
  if (lines.size() < offset) lines += std::string(offset - lines.size() - 1, 'z') + "\n";
  out.push_back(lines);
  // No line end at all: the marked line is cut into the middle of a piece.
  out.push_back(std::string(offset, 'w'));
  return out;
}

std::vector<std::size_t> offsets() {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < 48; ++i) out.push_back(i);  // the first 16-byte blocks
  for (std::size_t edge : {kMaxText, 2 * kMaxText}) {
    for (std::size_t i = 0; i < 48; ++i) out.push_back(edge - 24 + i);  // the window's edge
  }
  return out;
}

class ScanReferenceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    close_job_log();
    reset_options();
    ::unsetenv("PRINTER");
  }

  // Runs the intake on document and compares spool bytes, the PDF flag, the
  // title the scan left and the final title with the plain scan's.
  void expect_same_as_reference(const std::string& document, bool fix_newlines) {
    reset_options();
    ::setenv("PRINTER", "Scan", 1);
    set_option(OPTSRC_CONFIG, "Log", dir_.path().c_str());
    set_option(OPTSRC_CONFIG, "LogType", "7");
    set_option(OPTSRC_CONFIG, "FixNewlines", fix_newlines ? "1" : "0");
    close_job_log();
    ::unlink((dir_ / "vellumix-Scan_log").c_str());
    open_job_log();
    document_is_pdf = false;
    char title[kTextBufferSize];
    ASSERT_EQ(intake_document(test::memory_stream(document), (dir_ / "spool").c_str(), title, "(stdin)", 42,
                              ::geteuid()),
              0);
    const test::ReferenceScan expected = test::reference_scan(document, fix_newlines);
    EXPECT_EQ(test::read_file(dir_ / "spool"), expected.spool);
    EXPECT_EQ(document_is_pdf, expected.pdf);
    const std::string log = test::read_file(dir_ / "vellumix-Scan_log");
    EXPECT_NE(log.find(as_logged("trying to use PS title: " + expected.ps_title)), std::string::npos) << log;
    char expected_title[kTextBufferSize] = {};
    std::memcpy(expected_title, expected.ps_title.data(), expected.ps_title.size());
    select_title(expected_title, "(stdin)", 42);
    EXPECT_STREQ(title, expected_title);
  }

  test::TempDir dir_;
};

TEST_F(ScanReferenceTest, MarkedLinesAroundBlocksAndWindows) {
  int failures = 0;
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    for (bool fix_newlines : {false, true}) {
      for (std::size_t offset : offsets()) {
        for (const std::string& filler : fillers(offset)) {
          for (const char* tail : kMarkedTails) {
            const std::string document = with_line_ends("%!PS\n" + filler + tail, eol);
            SCOPED_TRACE(::testing::Message() << "line end " << (eol[0] == '\r' && eol[1] ? "CRLF" : eol[0] == '\r' ? "CR" : "LF")
                                              << ", FixNewlines " << fix_newlines << ", offset " << offset
                                              << ", filler of " << filler.size() << " bytes, tail \"" << tail << "\"");
            expect_same_as_reference(document, fix_newlines);
            // One case's failure is enough to see the fault; the others
            // would only repeat it.
            if (HasFailure() && ++failures >= 5) return;
          }
        }
      }
    }
  }
}

// Documents that the table above does not build: a "%" line behind each
// kind of line end inside a run, and many marked lines in one block.
TEST_F(ScanReferenceTest, CraftedDocuments) {
  const std::string window(kMaxText, 'a');
  const std::string cases[] = {
      "%!PS\nxxxxxxxxxxxxxxxxxxxx\n%%EOF\nbehind",
      "%!PS\nxxxxxxxxxxxxxxxxxxxx\n%%Title: Tail\n%%EOF\n",
      "%!PS\nab\r%%EOF x\nmore\n%%EOF\n",
      "%!PS\nab\f%%EOF x\nmore\n%%EOF\n",
      "%!PS\n" + window + "%%EOF\nbehind\n",
      "%!PS\n" + window + "\n%%EOF\nbehind\n",
      "%!PS\n" + window.substr(1) + "\n%%EOF\nbehind\n",
      "%!PS\n%\n%\n%\n%\n%\n%\n%\n%\n%%Title: Many\n%%EOF\nbehind\n",
      "%!PS\n" + window + window + "\r\n%%Title: Far\r\n%%EOF\r\nbehind\r\n",
      "%!PS\r\n" + std::string(4094, 'b') + "\r\n%%EOF\r\n",
      "%!PS\n" + std::string(100, '\n') + "%%EOF\n",
  };
  for (const std::string& document : cases) {
    for (bool fix_newlines : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "FixNewlines " << fix_newlines << ", document of " << document.size()
                                        << " bytes: " << document.substr(0, 60));
      expect_same_as_reference(document, fix_newlines);
    }
  }
}

}  // namespace
}  // namespace vellumix
