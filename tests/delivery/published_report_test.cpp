// The backend's report of the PDF it published: written only on the pipe
// the printer application handed over, never into whatever else a stray
// variable names.
#include "delivery/published_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/unique_fd.h"
#include "common/test_helpers.h"

namespace vellumix {
namespace {

class PublishedReport : public ::testing::Test {
 protected:
  // The environment is shared by the whole process, so a leftover descriptor number would reach
  // the next test.
  void TearDown() override { ::unsetenv(kPublishedReportVariable); }
  void name_channel(int fd) { ::setenv(kPublishedReportVariable, std::to_string(fd).c_str(), 1); }
  test::TempDir dir_;
};

TEST_F(PublishedReport, OneLineOnThePipe) {
  const std::string pdf = dir_ / "My report 100%.pdf";
  test::write_file(pdf, "%PDF-1.4\n%%EOF\n");
  UniqueFd file(::open(pdf.c_str(), O_RDONLY));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  name_channel(write_end.get());
  report_published(file.get(), pdf);
  // With no writer left, the read below returns 0 if nothing was reported and the test fails;
  // otherwise it would block.
  write_end.reset();
  char buffer[4096];
  const ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
  ASSERT_GT(got, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(file.get(), &st), 0);
  struct statx sx {};
  ASSERT_EQ(::statx(file.get(), "", AT_EMPTY_PATH, STATX_BTIME, &sx), 0);
  // Without a birth time from the file system the mask bit is clear and 0 is expected; otherwise
  // nanoseconds, so 2 s and 5 ns give 2000000005.
  const long long birth = (sx.stx_mask & STATX_BTIME) != 0
                              ? static_cast<long long>(sx.stx_btime.tv_sec) * 1000000000LL + sx.stx_btime.tv_nsec
                              : 0;
  // Only the file name is encoded here, space as %20 and % as %25; the directory is compared
  // unchanged, so it must need no encoding.
  std::string encoded = pdf.substr(0, pdf.rfind('/') + 1) + "My%20report%20100%25.pdf";
  // The 15 is the file's size: 9 bytes of header line, 6 of trailer line.
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)),
            "published " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " 15 " +
                std::to_string(st.st_uid) + " " + std::to_string(birth) + " " + encoded + "\n");
}

TEST_F(PublishedReport, NothingIntoAFileOrWithoutTheVariable) {
  const std::string pdf = dir_ / "a.pdf";
  test::write_file(pdf, "%PDF-1.4\n%%EOF\n");
  UniqueFd file(::open(pdf.c_str(), O_RDONLY));
  const std::string other = dir_ / "other";
  UniqueFd victim(::open(other.c_str(), O_RDWR | O_CREAT, 0600));
  // Open for writing, so a stray report would land and show in the size, which is checked once for
  // both calls.
  name_channel(victim.get());
  report_published(file.get(), pdf);
  ::unsetenv(kPublishedReportVariable);
  report_published(file.get(), pdf);
  struct stat st {};
  ASSERT_EQ(::fstat(victim.get(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

}  // namespace
}  // namespace vellumix
