// A file system that fails the backend's files: for the spool file a
// writev of borrowed lines that fails and a close that reports a write
// error only at the end (as NFS and full quotas do); for the PDF that the
// page options rewrite, an fsync that fails. The program is linked with
// -Wl,--wrap=writev,--wrap=close,--wrap=fsync, so the calls of the
// backend's code in it go through the stand-ins below; the backend itself
// carries no switch for them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "base/unique_fd.h"
#include "common/pdf_pages.h"
#include "common/test_helpers.h"
#include "config/configured_log.h"
#include "config/option_table.h"
#include "delivery/page_step.h"
#include "intake/failing_stream.h"
#include "intake/intake.h"
#include "support/job_log.h"

namespace {

enum class Fault { None, Writev, Close, Fsync };
Fault g_fault = Fault::None;
std::string g_spool;  // only calls on this file fail (the spool file or the PDF)
int g_hits = 0;

bool is_spool(int fd) {
  if (g_spool.empty()) return false;
  char link[PATH_MAX];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
  return n > 0 && std::string(link, static_cast<std::size_t>(n)) == g_spool;
}

}  // namespace

extern "C" {
ssize_t __real_writev(int fd, const iovec* iov, int count);
int __real_close(int fd);
int __real_fsync(int fd);

int __wrap_fsync(int fd) {
  if (g_fault == Fault::Fsync && is_spool(fd)) {
    ++g_hits;
    errno = EIO;
    return -1;
  }
  return __real_fsync(fd);
}

ssize_t __wrap_writev(int fd, const iovec* iov, int count) {
  if (g_fault == Fault::Writev && is_spool(fd)) {
    ++g_hits;
    errno = EIO;
    return -1;
  }
  return __real_writev(fd, iov, count);
}

// The descriptor is closed, and the error reported.
int __wrap_close(int fd) {
  const bool fail = g_fault == Fault::Close && is_spool(fd);
  const int result = __real_close(fd);
  if (!fail || result != 0) return result;
  ++g_hits;
  errno = EIO;
  return -1;
}
}

namespace vellumix {
namespace {

class SpoolFaultTest : public ::testing::TestWithParam<Fault> {
 protected:
  void SetUp() override {
    reset_options();
    document_is_pdf = false;
    ::setenv("PRINTER", "Faults", 1);
    set_option(OPTSRC_CONFIG, "Log", dir_.path().c_str());
    set_option(OPTSRC_CONFIG, "LogType", "7");
    open_job_log();
    g_spool = dir_ / "spool";
    g_hits = 0;
  }
  void TearDown() override {
    g_fault = Fault::None;
    g_spool.clear();
    close_job_log();
    reset_options();
    ::unsetenv("PRINTER");
  }
  test::TempDir dir_;
};

// A PostScript document of plain lines well past the writer's 128 KiB
// alignment, behind 64 KiB of job language lines that the intake drops:
// the spool's first 128 KiB then span two of the input's blocks, and go out
// in one gathered write of the buffered and the borrowed lines.
std::string long_document() {
  std::string document;
  while (document.size() < 64 * 1024) document += "@PJL COMMENT job language line before the document\n";
  document += "%!PS-Adobe-3.0\n%%Title: Faults\n";
  while (document.size() < 600 * 1024) document += "0 0 moveto (a line of the document body) show\n";
  return document + "%%EOF\n";
}

TEST_P(SpoolFaultTest, AFailedWriteOrCloseFailsTheJobAndRemovesTheSpoolFile) {
  g_fault = GetParam();
  char title[kTextBufferSize];
  const int status = intake_document(test::memory_stream(long_document()), g_spool.c_str(), title, "(stdin)", 7,
                                     ::geteuid());
  g_fault = Fault::None;
  // The fault happened.
  ASSERT_GT(g_hits, 0);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(test::exists(g_spool));
  const std::string log = test::read_file(dir_ / "vellumix-Faults_log");
  EXPECT_NE(log.find("[ERROR] failed to write spoolfile: " + g_spool), std::string::npos) << log;
  EXPECT_NE(log.find("ERRNO: 5 "), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Faults, SpoolFaultTest, ::testing::Values(Fault::Writev, Fault::Close),
                         [](const ::testing::TestParamInfo<Fault>& param_info) {
                           return param_info.param == Fault::Writev ? std::string("Writev") : std::string("Close");
                         });

// The page options' result reaches the PDF, and its fsync fails: the step
// fails, so the job does not read as done with a PDF that may not be on
// the disk.
TEST(PdfFaultTest, AFailedFsyncOfThePageOptionsResultFailsTheStep) {
  if (::access("/usr/bin/qpdf", X_OK) != 0) VELLUMIX_CANNOT_RUN("no /usr/bin/qpdf (package qpdf)");
  test::TempDir dir;
  const std::string pdf = dir / "job.pdf";
  ASSERT_TRUE(test::make_pdf(test::numbered_ps(5), pdf)) << "Ghostscript could not make the test document";
  reset_options();
  ::setenv("PRINTER", "Faults", 1);
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  ::unsetenv("CONTENT_TYPE");
  set_option(OPTSRC_CONFIG, "Log", dir.path().c_str());
  set_option(OPTSRC_CONFIG, "LogType", "7");
  open_job_log();
  const PageStep step = prepare_page_step("page-ranges=2-3", "42", "bob", "Numbered pages");
  ASSERT_TRUE(step.active());
  UniqueFd fd(::open(pdf.c_str(), O_RDWR | O_CLOEXEC));
  g_spool = pdf;
  g_hits = 0;
  g_fault = Fault::Fsync;
  const bool applied = apply_page_step(step, fd.get());
  g_fault = Fault::None;
  g_spool.clear();
  close_job_log();
  ::unsetenv("TMPDIR");
  ::unsetenv("PRINTER");
  ASSERT_GT(g_hits, 0);
  EXPECT_FALSE(applied);
  const std::string log = test::read_file(dir / "vellumix-Faults_log");
  EXPECT_NE(log.find("[ERROR] failed to write PDF file with page options applied"), std::string::npos) << log;
}

}  // namespace
}  // namespace vellumix
