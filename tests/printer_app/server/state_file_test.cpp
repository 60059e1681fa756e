/*
 * Checks three functions on saved-state texts held in memory, without touching a file. clean_state
 * is given whole, faulty and cut texts, and its text, changed flag and notes are compared with
 * what should remain. is_whole_state is asked about each shorter beginning of a good text, and
 * set_aside_name about one fixed time. The texts are put together from kHead, job lines and kTail,
 * so a job's line number follows from its place.
 */
#include "printer_app/server/state_file.h"

#include <gtest/gtest.h>

namespace vellumix::printer_app {
namespace {

constexpr char kHead[] =
    "UUID urn:uuid:1\n"
    "NextPrinterID 2\n"
    "<Printer name=\"PDF\" id=\"1\" driver=\"vellumix\" device=\"vellumix:/\">\n";
constexpr char kTail[] = "</Printer>\n";

std::string job(const std::string& fields) { return "Job " + fields + "\n"; }

// The escaped quotes in the name must neither end the field early nor be rewritten, as the text
// has to come back byte for byte.
TEST(StateFile, KeepsAWholeStateAsItIs) {
  const std::string text = std::string(kHead) +
                           job("id=\"1\" name=\"a \\\"b\\\"\" username=\"u\" format=\"application/pdf\" state=\"9\"") +
                           kTail;
  const CleanedState cleaned = clean_state(text);
  EXPECT_FALSE(cleaned.changed);
  EXPECT_EQ(cleaned.text, text);
  EXPECT_TRUE(cleaned.notes.empty());
}

// Each entry PAPPL 1.3.1 would stop at is dropped; the jobs after it stay.
TEST(StateFile, DropsTheEntriesPapplWouldStopAt) {
  // An id of 0 counts as no id, and of two jobs with the same id the earlier one stays.
  struct Case {
    const char* fields;
    const char* note;
  } cases[] = {
      {"id=\"2\" name=\"x\" username=\"u\" state=\"7\"", "job 2 without format; dropped."},
      {"id=\"0\" name=\"x\" username=\"u\" format=\"application/pdf\"", "a job without id; dropped."},
      {"name=\"x\" username=\"u\" format=\"application/pdf\"", "a job without id; dropped."},
      {"id=\"2\" username=\"u\" format=\"application/pdf\"", "job 2 without name; dropped."},
      {"id=\"2\" name=\"x\" format=\"application/pdf\"", "job 2 without username; dropped."},
      {"id=\"1\" name=\"again\" username=\"u\" format=\"application/pdf\"", "job 1 a second time; dropped."},
  };
  const std::string first = job("id=\"1\" name=\"a\" username=\"u\" format=\"application/pdf\" state=\"9\"");
  const std::string last = job("id=\"3\" name=\"c\" username=\"u\" format=\"image/jpeg\" state=\"9\"");
  for (const Case& c : cases) {
    // The faulty entry stands between two good ones, so the test shows both that it goes and that
    // reading carries on after it.
    const CleanedState cleaned = clean_state(std::string(kHead) + first + job(c.fields) + last + kTail);
    EXPECT_TRUE(cleaned.changed) << c.fields;
    EXPECT_EQ(cleaned.text, std::string(kHead) + first + last + kTail) << c.fields;
    ASSERT_EQ(cleaned.notes.size(), 1u) << c.fields;
    EXPECT_EQ(cleaned.notes[0], "State file line 5: " + std::string(c.note)) << c.fields;
  }
}

TEST(StateFile, AJobCutOffOrInterruptedIsNotResumedAsIfNothingHappened) {
  const std::string first = job("id=\"1\" name=\"a\" username=\"u\" format=\"application/pdf\" state=\"9\"");
  // A file that ends inside a job entry (an in-place save that was killed).
  CleanedState cut = clean_state(std::string(kHead) + first + "Job id=\"2\" name=\"b\" username=\"u\" format=\"app");
  // The text ended inside the printer's section, and no closing line is added for it.
  EXPECT_EQ(cut.text, std::string(kHead) + first);
  ASSERT_EQ(cut.notes.size(), 1u);
  EXPECT_EQ(cut.notes[0], "State file line 5: job 2 entry cut short; dropped.");
  // A job being delivered when the application died: aborted, not left
  // processing for ever.
  CleanedState busy = clean_state(std::string(kHead) +
                                  job("id=\"4\" name=\"d\" username=\"u\" format=\"application/pdf\" state=\"5\"") +
                                  kTail);
  EXPECT_TRUE(busy.changed);
  // State 5 becomes 8 and a completion time is added, while the job itself stays in the history.
  // The time is only looked for, not compared, because the test does not set it.
  EXPECT_NE(busy.text.find("state=\"8\""), std::string::npos) << busy.text;
  EXPECT_NE(busy.text.find("completed=\""), std::string::npos) << busy.text;
  EXPECT_NE(busy.text.find("name=\"d\""), std::string::npos) << busy.text;
  EXPECT_EQ(busy.notes.size(), 1u);
}

// A full disk leaves the first part of PAPPL's file: no part short of the
// whole is taken for a saved state.
TEST(StateFile, OnlyTheWholeStateIsWhole) {
  // The top lines and the printer's fields stand in another order than in kHead, so wholeness must
  // not depend on that order.
  const std::string text =
      "Location \"here\"\nNextPrinterID 3\nUUID urn:uuid:1\n"
      "<Printer id=\"1\" name=\"PDF\" driver=\"vellumix\">\n" +
      job("id=\"1\" name=\"a\" username=\"u\" format=\"application/pdf\" state=\"9\"") + kTail +
      "<Printer id=\"2\" name=\"Other\" driver=\"vellumix\">\n" + kTail;
  // The second argument is the number of printers the text must hold; a well-formed text with too
  // few is not whole.
  EXPECT_TRUE(is_whole_state(text, 2));
  EXPECT_FALSE(is_whole_state(text, 3)) << "a printer of the system is missing";
  // Runs from the empty text to the one lacking just its final newline, including cuts that fall
  // exactly between two lines or after the first printer's closing line.
  for (std::size_t length = 0; length < text.size(); ++length)
    EXPECT_FALSE(is_whole_state(text.substr(0, length), 2)) << "cut after " << length << " bytes";
  // With no printers expected, the top lines alone are enough.
  EXPECT_TRUE(is_whole_state("NextPrinterID 1\nUUID urn:uuid:1\n", 0));
}

// Time 0 is midnight on 1 January 1970 in UTC, so the expected name does not depend on the
// machine's time zone.
TEST(StateFile, SetAsideNameSaysWhen) {
  EXPECT_EQ(set_aside_name("/var/lib/x.state", 0), "/var/lib/x.state.broken-19700101T000000Z");
}

}  // namespace
}  // namespace vellumix::printer_app
