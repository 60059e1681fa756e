/*
 * Checks how a configuration directory and a device URI give the name of a backend's file, and
 * whether the text of that file lets anonymous jobs through.
 */
#include "printer_app/core/anonymous_config.h"

#include <gtest/gtest.h>

#include <string>

#include "common/test_helpers.h"

namespace vellumix::printer_app {
namespace {

TEST(AnonymousConfigTest, AnonymousJobsNeedAnAnonymousAccountInTheBackendsFile) {
  EXPECT_EQ(backend_config_file("/etc/cups", "vellumix:/"), "/etc/cups/vellumix.conf");
  EXPECT_EQ(backend_config_file("/etc/cups", "vellumix:/guests"), "/etc/cups/vellumix-guests.conf");
  test::TempDir dir;
  const auto write = [&dir](const std::string& name, const std::string& text) {
    test::write_file(dir / name, text);
    return dir / name;
  };
  std::string reason;
  EXPECT_TRUE(backend_takes_anonymous_jobs(dir / "missing.conf", reason)) << "the backend's default is nobody";
  EXPECT_TRUE(backend_takes_anonymous_jobs(write("a.conf", "Out /x\nAnonUser guest\n"), reason));
  // The last AnonUser line decides: here the bare one overrides nobody, while in d.conf below
  // nobody overrides the bare one.
  EXPECT_FALSE(backend_takes_anonymous_jobs(write("b.conf", "AnonUser nobody\nAnonUser\n"), reason));
  EXPECT_NE(reason.find("AnonUser"), std::string::npos) << reason;
  // Trailing blanks and the carriage return do not count as an account name.
  EXPECT_FALSE(backend_takes_anonymous_jobs(write("c.conf", "AnonUser   \r\n"), reason));
  EXPECT_TRUE(backend_takes_anonymous_jobs(write("d.conf", "AnonUser\nAnonUser nobody\n"), reason));
  // A longer key that merely starts with AnonUser is another key, so the default still applies.
  EXPECT_TRUE(backend_takes_anonymous_jobs(write("e.conf", "AnonUserX\n"), reason));
}

}  // namespace
}  // namespace vellumix::printer_app
