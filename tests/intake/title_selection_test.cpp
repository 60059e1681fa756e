/*
 * Checks how select_title() picks the output title from the PostScript title and the command line
 * title, adds the job label and falls back to a default. Each test goes through select(), which
 * sets the options, makes one call with a fresh log and keeps that call's messages in messages_
 * for logged() to search. The buffer handed to select_title() carries the PostScript title in and
 * the final title out.
 */
#include "intake/title_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "config/configured_log.h"
#include "config/option_table.h"
#include "support/job_log.h"

namespace vellumix {
namespace {

class TitleSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_options();
    ::setenv("PRINTER", "Select", 1);
  }
  void TearDown() override {
    close_job_log();
    reset_options();
    ::unsetenv("PRINTER");
  }

  // Selects with the given options and returns the final title; the log of
  // the call is in messages_.
  std::string select(const char* title_pref, const char* label, const std::string& cmdline, const std::string& ps,
                     int job_id = 42) {
    // Only these four options are set per call. Others, such as Truncate, keep their value from
    // one call to the next within a test.
    set_option(OPTSRC_CONFIG, "TitlePref", title_pref);
    set_option(OPTSRC_CONFIG, "Label", label);
    set_option(OPTSRC_CONFIG, "Log", dir_.path().c_str());
    set_option(OPTSRC_CONFIG, "LogType", "7");
    ::unlink(log_path().c_str());
    open_job_log();
    char title[kTextBufferSize] = {};
    // At most kMaxText bytes are copied, so the zero-filled buffer stays terminated; the command
    // line title is passed on at full length.
    ps.copy(title, kMaxText);
    select_title(title, cmdline.c_str(), job_id);
    close_job_log();
    messages_ = test::log_messages(log_path());
    return title;
  }
  // Compares whole messages, so "[DEBUG] empty PS title" does not match the longer message that
  // goes on with ", using commandline title".
  bool logged(const std::string& message) const {
    return std::find(messages_.begin(), messages_.end(), message) != messages_.end();
  }
  std::string log_path() const { return dir_ / "vellumix-Select_log"; }

  test::TempDir dir_;
  std::vector<std::string> messages_;
};

// TitlePref 0 tries the PostScript title first, 1 the command line title; the other one is used
// when the first comes out empty. A command line title of exactly "(stdin)" counts as none, as
// does a PostScript title of "((stdin))", but a trailing newline defeats the match and the text is
// sanitized to "stdin". Label 1 puts the job number in front, 2 behind. The default title gets the
// number even with Label 0, in front.
TEST_F(TitleSelectionTest, ChoosesAndLabels) {
  struct Case {
    const char* title_pref;
    const char* label;
    std::string cmdline;
    std::string ps;
    std::string expected;
  };
  const Case cases[] = {
      {"0", "0", "Something else", "(Budget plan)\n", "Budget_plan"},
      {"0", "0", "Quarterly report.doc", "", "Quarterly_report"},
      {"0", "1", "Quarterly report.doc", "", "job_42-Quarterly_report"},
      {"0", "2", "Quarterly report.doc", "", "Quarterly_report-job_42"},
      {"0", "0", "(stdin)", "", "job_42-untitled_document"},
      {"0", "1", "(stdin)", "", "job_42-untitled_document"},
      {"0", "2", "(stdin)", "", "untitled_document-job_42"},
      {"1", "0", "Memo", "(Budget plan)\n", "Memo"},
      {"1", "0", "***", "(Budget plan)\n", "Budget_plan"},
      {"1", "2", "(stdin)", "(Budget plan)\n", "Budget_plan-job_42"},
      {"1", "0", "(stdin)", "", "job_42-untitled_document"},
      {"0", "0", "Fallback", "((stdin))", "Fallback"},
      {"0", "0", "Fallback", "((stdin))\n", "stdin"},
      {"0", "0", "(stdin)\n", "", "stdin"},
      {"0", "0", "Fallback", "???", "Fallback"},
      // A stem of dots only would name the output directory or its parent.
      {"0", "0", "Fallback", "...", "Fallback"},
      {"0", "0", ".", "...", "job_42-untitled_document"},
      {"1", "0", ".", "Report\n", "Report"},
      {"0", "1", "Fallback", "....", "job_42-Fallback"},
      {"0", "0", "", "", "job_42-untitled_document"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("TitlePref " + std::string(c.title_pref) + " Label " + c.label + " cmdline \"" + c.cmdline +
                 "\" ps \"" + c.ps + "\"");
    EXPECT_EQ(select(c.title_pref, c.label, c.cmdline, c.ps), c.expected);
  }
}

TEST_F(TitleSelectionTest, NegativeJobIdAndLongTitles) {
  EXPECT_EQ(select("0", "1", "(stdin)", "", -7), "job_-7-untitled_document");
  EXPECT_EQ(select("0", "2", "(stdin)", "", -7), "untitled_document-job_-7");

  // The argument is taken by its first 4095 bytes, the labelled title is
  // cut at 4095 bytes.
  const std::string huge(5000, 'x');
  // Truncate is still at its default here, which cuts the title to 64 bytes.
  EXPECT_EQ(select("1", "0", huge, ""), std::string(64, 'x'));
  set_option(OPTSRC_CONFIG, "Truncate", "5000");
  EXPECT_EQ(select("1", "0", huge, ""), std::string(kMaxText, 'x'));
  // "job_42-" takes 7 of the 4095 bytes, leaving 4088 for the title. In the next case the title
  // alone fills them all, so the label behind it is lost completely.
  EXPECT_EQ(select("1", "1", huge, ""), "job_42-" + std::string(kMaxText - 7, 'x'));
  EXPECT_EQ(select("0", "2", "Memo", huge), std::string(kMaxText, 'x'));
}

TEST_F(TitleSelectionTest, Messages) {
  select("0", "0", "Quarterly report.doc", "");
  EXPECT_TRUE(logged("[DEBUG] trying to use PS title: "));
  EXPECT_TRUE(logged("[DEBUG] empty PS title, using commandline title: Quarterly report.doc"));
  EXPECT_TRUE(logged("[DEBUG] title successfully retrieved: Quarterly_report"));

  select("0", "2", "(stdin)", "");
  EXPECT_TRUE(logged("[DEBUG] empty PS title, using commandline title: "));
  EXPECT_TRUE(logged("[DEBUG] empty commandline title"));
  // The default is logged with its label already attached, as the last message of the call.
  EXPECT_EQ(messages_.back(), "[DEBUG] no title found - using default value: untitled_document-job_42");

  select("1", "0", "Memo", "(Budget plan)");
  EXPECT_TRUE(logged("[DEBUG] trying to use commandline title: Memo"));
  EXPECT_FALSE(logged("[DEBUG] removing special characters from title: (Budget plan)")) << "PS title left alone";

  // "***" turns into underscores only and is trimmed to nothing, so the choice falls through to
  // the PostScript title, which is logged in its raw form before it is sanitized.
  select("1", "0", "***", "(Budget plan)");
  EXPECT_TRUE(logged("[DEBUG] empty commandline title, using PS title: (Budget plan)"));
  EXPECT_FALSE(logged("[DEBUG] empty PS title"));

  select("1", "0", "***", "");
  EXPECT_TRUE(logged("[DEBUG] empty PS title"));
  EXPECT_EQ(messages_.back(), "[DEBUG] no title found - using default value: job_42-untitled_document");
}

}  // namespace
}  // namespace vellumix
