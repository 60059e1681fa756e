/*
 * Builds saved-state texts in memory, passes them to trim_saved_history and compares the resulting
 * text, changed flag and notes exactly. The helpers printer and job write the sections and lines,
 * so input and expected output differ only in the jobs left out. One test goes beyond a limit, the
 * other stays within it.
 */
#include "printer_app/server/saved_history.h"

#include <gtest/gtest.h>

#include <string>

namespace vellumix::printer_app {
namespace {

// limit_line and jobs bring their own line ends; an empty limit_line leaves the printer without a
// limit.
std::string printer(const std::string& name, const std::string& limit_line, const std::string& jobs) {
  return "<Printer name=\"" + name + "\" id=\"1\" driver=\"vellumix\">\n" + limit_line + "NextJobId 9\n" + jobs +
         "</Printer>\n";
}

// PAPPL writes a printer's jobs newest first.
std::string job(int id, int state, const std::string& name = "x") {
  return "Job id=\"" + std::to_string(id) + "\" name=\"" + name + "\" username=\"u\" format=\"application/pdf\" state=\"" +
         std::to_string(state) + "\"\n";
}

TEST(SavedHistory, KeepsTheNewestFinishedJobsUpToEachPrintersLimitAndEveryJobToPrint) {
  // 3 pending (kept whatever the limit), 9 completed, 8 aborted, 7 canceled.
  const std::string jobs = job(8, 3) + job(7, 9) + job(6, 8) + job(5, 9) + job(4, 7) + job(3, 9);
  const std::string text = "UUID urn:uuid:1\n" + printer("PDF", "MaxCompletedJobs 2\n", jobs) +
                           printer("Other", "MaxCompletedJobs 0\n", jobs) + printer("NoLimit", "", jobs);
  const TrimmedHistory trimmed = trim_saved_history(text);
  EXPECT_TRUE(trimmed.changed);
  // In PDF, jobs 7 and 6 fill the limit of 2, so 5, 4 and 3 go. A limit of 0 drops nothing, just
  // like no limit line.
  EXPECT_EQ(trimmed.text, "UUID urn:uuid:1\n" + printer("PDF", "MaxCompletedJobs 2\n", job(8, 3) + job(7, 9) + job(6, 8)) +
                              printer("Other", "MaxCompletedJobs 0\n", jobs) + printer("NoLimit", "", jobs));
  ASSERT_EQ(trimmed.notes.size(), 1u);
  EXPECT_EQ(trimmed.notes[0], "Printer PDF: 3 finished jobs beyond its history of 2 dropped.");
}

// Were the name's text read as state 9, job 3 would count as finished and push job 1 out.
TEST(SavedHistory, AHistoryWithinItsLimitIsKeptAsItIs) {
  // A name that reads like a state is only a name.
  const std::string text =
      printer("PDF", "MaxCompletedJobs 2\n", job(3, 3, "a \\\" state=\\\"9") + job(2, 9) + job(1, 9)) + "Tail";
  const TrimmedHistory trimmed = trim_saved_history(text);
  EXPECT_FALSE(trimmed.changed);
  EXPECT_EQ(trimmed.text, text);
  EXPECT_TRUE(trimmed.notes.empty());
}

}  // namespace
}  // namespace vellumix::printer_app
