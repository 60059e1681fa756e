// The backend's report of the PDF it published: the line both ends agree
// on, written only on the pipe the printer application handed over, never
// into whatever else a stray variable names.
#include "backend_interface/published_report.h"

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
  void TearDown() override { ::unsetenv(kPublishedReportVariable); }
  void name_channel(int fd) { ::setenv(kPublishedReportVariable, std::to_string(fd).c_str(), 1); }
  // A PDF as the backend publishes it, open.
  static UniqueFd published_pdf(const std::string& path) {
    test::write_file(path, "%PDF-1.4\n%%EOF\n");
    return UniqueFd(::open(path.c_str(), O_RDONLY));
  }
  test::TempDir dir_;
};

TEST_F(PublishedReport, OneLineOnThePipe) {
  const std::string pdf = dir_ / "My report 100%.pdf";
  UniqueFd file = published_pdf(pdf);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  name_channel(write_end.get());
  report_published(file.get(), pdf);
  write_end.reset();
  char buffer[4096];
  const ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
  ASSERT_GT(got, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(file.get(), &st), 0);
  struct statx sx {};
  ASSERT_EQ(::statx(file.get(), "", AT_EMPTY_PATH, STATX_BTIME, &sx), 0);
  const long long birth = (sx.stx_mask & STATX_BTIME) != 0
                              ? static_cast<long long>(sx.stx_btime.tv_sec) * 1000000000LL + sx.stx_btime.tv_nsec
                              : 0;
  std::string encoded = pdf.substr(0, pdf.rfind('/') + 1) + "My%20report%20100%25.pdf";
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
  name_channel(victim.get());
  report_published(file.get(), pdf);
  ::unsetenv(kPublishedReportVariable);
  report_published(file.get(), pdf);
  struct stat st {};
  ASSERT_EQ(::fstat(victim.get(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

// The application's kept form: a file it opened to append to only, whose
// report outlives a server killed while the backend ran.
TEST_F(PublishedReport, OneLineAppendedToAFileOpenedToAppendOnly) {
  const std::string pdf = dir_ / "a.pdf";
  UniqueFd file = published_pdf(pdf);
  const std::string kept = dir_ / "kept";
  test::write_file(kept, "job header\n");
  UniqueFd channel(::open(kept.c_str(), O_WRONLY | O_APPEND));
  name_channel(channel.get());
  report_published(file.get(), pdf);
  const std::string text = test::read_file(kept);
  ASSERT_EQ(text.rfind("job header\npublished ", 0), 0u) << text;
  const std::size_t end = text.find('\n', 11);
  ASSERT_NE(end, std::string::npos);
  const std::optional<PublishedFile> back = parse_published_line(text.substr(11, end - 11));
  ASSERT_TRUE(back) << text;
  EXPECT_EQ(back->path, pdf);
}

TEST(PublishedLine, TakesTheFieldsAndDecodesThePath) {
  const auto file = parse_published_line("published 2049 131 5120 1001 1700000000123456789 /home/al%20ice/out/100%25%0A.pdf");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->device, 2049u);
  EXPECT_EQ(file->inode, 131u);
  EXPECT_EQ(file->size, 5120);
  EXPECT_EQ(file->owner, 1001u);
  EXPECT_EQ(file->birth_ns, 1700000000123456789LL);
  EXPECT_EQ(file->path, "/home/al ice/out/100%\n.pdf");
}

TEST(PublishedLine, RefusesWhatIsNotAReport) {
  for (const char* line : {
           "", "published", "published 1 2 3 4 0", "published 1 2 3 4 0 ", "published 1 2 3 4 0 relative/x.pdf",
           "published 1 2 -3 4 0 /x.pdf", "published x 2 3 4 0 /x.pdf", "published 1 2 3 4 0 /dir/",
           "published 1 2 3 4 0 /a b.pdf", "published 1 2 3 4 0 /a%00b.pdf", "published 1 2 3 4 0 /a%4", "published 1 2 3 4 0 /a%zz",
           "ERROR: published 1 2 3 4 0 /x.pdf", "published 99999999999999999999999 2 3 4 0 /x.pdf", "published 1 2 3 4 /x.pdf", "published 1 2 3 4 -1 /x.pdf"}) {
    EXPECT_FALSE(parse_published_line(line)) << line;
  }
}

// What the backend writes for a published file, the application reads
// back field for field: paths with spaces, "%", line ends, bytes beyond
// ASCII, and the largest numbers.
TEST(PublishedLine, WhatOneEndWritesTheOtherReads) {
  const PublishedFile files[] = {
      {2049, 131, 5120, 1001, 1700000000123456789LL, "/home/al ice/out/100%\n.pdf"},
      {0, 1, 0, 0, 0, "/x"},
      {static_cast<dev_t>(-1), static_cast<ino_t>(-1), 0x7fffffffffffffffLL, 0xfffffffeU, 0x7fffffffffffffffLL,
       "/srv/r\xc3\xa9sum\xc3\xa9\t%41\x7f/\x01 a.pdf"},
  };
  for (const PublishedFile& file : files) {
    SCOPED_TRACE(file.path);
    const std::string line = published_line(file);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    const std::optional<PublishedFile> read = parse_published_line(line);
    ASSERT_TRUE(read) << line;
    EXPECT_EQ(*read, file);
  }
}

// The whole way: the backend's report on the pipe the application's
// environment entry names, read back as the file itself.
TEST_F(PublishedReport, TheReportOnThePipeIsTheFile) {
  const std::string pdf = dir_ / "two words 50%.pdf";
  UniqueFd file = published_pdf(pdf);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Both ends above the report's number: a pipe that got that number itself
  // would be closed below and the read would wait for ever.
  UniqueFd read_end(::fcntl(fds[0], F_DUPFD_CLOEXEC, 10)), write_end(::fcntl(fds[1], F_DUPFD_CLOEXEC, 10));
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_TRUE(read_end && write_end);
  const std::string assignment = published_report_assignment();
  ASSERT_EQ(assignment, std::string(kPublishedReportVariable) + "=" + std::to_string(kPublishedReportFd));
  // The descriptor as the backend finds it; one the test program holds
  // there already is kept aside meanwhile.
  UniqueFd aside(::fcntl(kPublishedReportFd, F_DUPFD_CLOEXEC, 10));
  ASSERT_GE(::dup2(write_end.get(), kPublishedReportFd), 0);
  UniqueFd channel(kPublishedReportFd);
  write_end.reset();
  ASSERT_EQ(::putenv(const_cast<char*>(assignment.c_str())), 0);
  report_published(file.get(), pdf);
  ::unsetenv(kPublishedReportVariable);
  channel.reset();
  if (aside) {
    ASSERT_GE(::dup2(aside.get(), kPublishedReportFd), 0);
  }
  char buffer[4096];
  const ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
  ASSERT_GT(got, 1);
  ASSERT_EQ(buffer[got - 1], '\n');
  const std::optional<PublishedFile> read = parse_published_line(std::string(buffer, static_cast<std::size_t>(got - 1)));
  ASSERT_TRUE(read);
  struct stat st {};
  ASSERT_EQ(::fstat(file.get(), &st), 0);
  EXPECT_EQ(read->device, st.st_dev);
  EXPECT_EQ(read->inode, st.st_ino);
  EXPECT_EQ(read->size, st.st_size);
  EXPECT_EQ(read->owner, st.st_uid);
  EXPECT_EQ(read->path, pdf);
}

}  // namespace
}  // namespace vellumix
