/*
 * Checks what is prepared for a backend's run and how its error lines are read. One sample job
 * feeds the argument and environment tests, while the option text goes through the real CUPS
 * parser to show that quoting is undone exactly. The remaining tests cover which device URIs are
 * accepted and which backend path is chosen, the latter with a real file whose mode changes
 * between calls.
 */
#include "printer_app/backend/backend_job.h"

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/test_helpers.h"

namespace vellumix::printer_app {
namespace {

BackendJob sample_job() {
  BackendJob job;
  job.backend = "/usr/lib/cups/backend/vellumix";
  job.device_uri = "vellumix:/office";
  job.printer = "Office";
  job.printer_id = 3;
  job.job_id = 42;
  job.user = "bob";
  job.title = "Report";
  job.copies = 2;
  job.options = "Label=1 page-ranges=2-3";
  job.document = "/var/lib/vellumix-printer-app/spool/p1j42.pdf";
  job.content_type = "image/jpeg";
  job.final_content_type = "application/pdf";
  return job;
}

TEST(BackendJobTest, ArgumentsAreTheSchedulersSix) {
  // The second argument joins the printer's and the job's numbers, 3 and 42, as "3.42". The copies
  // are passed as text, and the device URI takes the place of the program name.
  EXPECT_EQ(backend_arguments(sample_job()),
            (std::vector<std::string>{"vellumix:/office", "3.42", "bob", "Report", "2", "Label=1 page-ranges=2-3",
                                      "/var/lib/vellumix-printer-app/spool/p1j42.pdf"}));
}

TEST(BackendJobTest, EnvironmentHasTheDeviceAndPrinterAndNoPpd) {
  const std::vector<std::string> env = backend_environment(sample_job());
  auto has = [&env](const std::string& entry) { return std::find(env.begin(), env.end(), entry) != env.end(); };
  EXPECT_TRUE(has("DEVICE_URI=vellumix:/office"));
  EXPECT_TRUE(has("PRINTER=Office"));
  EXPECT_TRUE(has("CONTENT_TYPE=image/jpeg"));
  EXPECT_TRUE(has("FINAL_CONTENT_TYPE=application/pdf"));
  for (const std::string& e : env) {
    // rfind with position 0 can match only at the start, so this tests for a prefix and a value
    // containing "PPD=" would not fail it.
    EXPECT_NE(e.rfind("PPD=", 0), 0u) << e;
    EXPECT_NE(e.rfind("VELLUMIX_", 0), 0u) << e;  // nothing of the application's own
  }
}

// What the backend will read back with libcups is what was meant.
TEST(BackendJobTest, OptionsSurviveCupsParseOptions) {
  const std::pair<std::string, std::string> cases[] = {
      {"page-ranges", "1-3,5"}, {"Label", "2"}, {"x", "two words"}, {"q", "it's \"quoted\" \\ back"}, {"e", ""}};
  std::string text;
  // The space ends each option; without it the next name would run into the previous value.
  for (const auto& [name, value] : cases) text += backend_option(name, value) + " ";
  cups_option_t* options = nullptr;
  const int n = cupsParseOptions(text.c_str(), 0, &options);
  // A badly quoted value would split at its space or swallow its neighbour, and the count would no
  // longer be five.
  EXPECT_EQ(n, static_cast<int>(std::size(cases)));
  for (const auto& [name, value] : cases) {
    const char* got = cupsGetOption(name.c_str(), n, options);
    // The empty value of "e" must come back as an empty string, not as null. Stopping here also
    // keeps a null out of the std::string below.
    ASSERT_NE(got, nullptr) << name;
    EXPECT_EQ(std::string(got), value) << name;
  }
  cupsFreeOptions(n, options);
  // A space or "=" inside a name would move the point where the parser ends it, so such an option
  // yields no text at all.
  EXPECT_EQ(backend_option("bad name", "v"), "");
  EXPECT_EQ(backend_option("a=b", "v"), "");
}

TEST(BackendJobTest, OnlyVellumixDeviceUris) {
  // Accepted is a single slash followed by nothing or by one plain name. A second segment, a
  // leading dot, a host part or a space is refused.
  const std::pair<const char*, bool> cases[] = {
      {"vellumix:/", true},        {"vellumix:/office", true},   {"vellumix:/a.b_c-1", true},
      {"vellumix:/../etc", false}, {"vellumix:/a/b", false},     {"vellumix:/.hidden", false},
      {"vellumix://host/", false}, {"file:///tmp/out", false},   {"socket://127.0.0.1:9100", false},
      {"usb://x", false},          {"vellumix:/a b", false},     {"", false},
  };
  for (const auto& [uri, ok] : cases) EXPECT_EQ(is_vellumix_device_uri(uri), ok) << uri;
}

TEST(BackendJobTest, BackendBesideTheApplicationWinsOverTheInstalledOne) {
  test::TempDir dir;
  EXPECT_EQ(choose_backend("", dir.path(), "/installed"), "/installed");
  test::write_file(dir / "vellumix", "#!/bin/sh\n");
  EXPECT_EQ(choose_backend("", dir.path(), "/installed"), "/installed");  // not executable
  ::chmod((dir / "vellumix").c_str(), 0700);
  EXPECT_EQ(choose_backend("", dir.path(), "/installed"), dir / "vellumix");
  // An explicit choice wins even with an executable backend beside the application, and it is
  // returned although no such file was created here.
  EXPECT_EQ(choose_backend("/chosen", dir.path(), "/installed"), "/chosen");
}

TEST(BackendJobTest, ErrorLines) {
  EXPECT_EQ(backend_error_text("ERROR: disk full"), "disk full");
  EXPECT_EQ(backend_error_text("INFO: fine"), "");
  // The space after the colon is part of the prefix, so this line does not count as an error.
  EXPECT_EQ(backend_error_text("ERROR:x"), "");
}

}  // namespace
}  // namespace vellumix::printer_app
