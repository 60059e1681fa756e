// What the application reads of a printer's backend configuration: the
// same answers the backend's own reading of the file gives.
#include "printer_app/core/backend_config.h"

#include <gtest/gtest.h>

#include <string>

#include "common/test_helpers.h"

namespace vellumix::printer_app {
namespace {

class BackendConfigTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    test::write_file(dir_ / name, bytes);
    return dir_ / name;
  }
  test::TempDir dir_;
};

TEST_F(BackendConfigTest, AnonymousJobsNeedAnAnonymousAccountInTheBackendsFile) {
  EXPECT_EQ(backend_config_file("/etc/cups", "vellumix:/"), "/etc/cups/vellumix.conf");
  EXPECT_EQ(backend_config_file("/etc/cups", "vellumix:/guests"), "/etc/cups/vellumix-guests.conf");
  std::string reason;
  EXPECT_TRUE(backend_takes_anonymous_jobs(dir_ / "missing.conf", reason)) << "the backend's default is nobody";
  EXPECT_TRUE(backend_takes_anonymous_jobs(write("a.conf", "Out /x\nAnonUser guest\n"), reason));
  EXPECT_FALSE(backend_takes_anonymous_jobs(write("b.conf", "AnonUser nobody\nAnonUser\n"), reason));
  EXPECT_NE(reason.find("AnonUser"), std::string::npos) << reason;
  EXPECT_FALSE(backend_takes_anonymous_jobs(write("c.conf", "AnonUser   \r\n"), reason));
  EXPECT_TRUE(backend_takes_anonymous_jobs(write("d.conf", "AnonUser\nAnonUser nobody\n"), reason));
  EXPECT_TRUE(backend_takes_anonymous_jobs(write("e.conf", "AnonUserX\n"), reason));
  // The backend matches keys in any letter case and after leading blanks.
  EXPECT_FALSE(backend_takes_anonymous_jobs(write("f.conf", "anonuser\n"), reason));
  EXPECT_FALSE(backend_takes_anonymous_jobs(write("g.conf", "  ANONUSER\n"), reason));
  EXPECT_TRUE(backend_takes_anonymous_jobs(write("h.conf", "# AnonUser\n"), reason));
}

// The supply's directory: where the configured Out template puts PDFs,
// the built-in one when the file sets none.
TEST_F(BackendConfigTest, OutputRootFollowsTheConfiguredOut) {
  const struct {
    const char* file;  // nullptr: no file
    const char* root;
  } cases[] = {
      {nullptr, "/r/var/spool/vellumix"},
      {"Log /l\n", "/r/var/spool/vellumix"},
      {"Out /srv/pdf/${USER}\n", "/srv/pdf"},
      {"out /srv/pdf/${USER}\nOut /data/pdf-${USER}/x\n", "/data"},
      {"Out /srv/shared//\n", "/srv/shared"},
      {"Out ${HOME}/PDF\n", "/"},
      {"OUT /a/${HOME}/${USER}\n", "/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    const std::string file = c.file ? write("vellumix.conf", c.file) : dir_ / "none.conf";
    EXPECT_EQ(backend_output_root(file, "/r"), c.root);
  }
}

}  // namespace
}  // namespace vellumix::printer_app
