// What a job tells the scheduler on standard error besides a failure: its
// progress, with the length the document's own comments give, and the
// page count of the PDF it made, read from that PDF.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/pdf_pages.h"
#include "e2e/job_fixture.h"

namespace vellumix::e2e {
namespace {

using ProgressJobTest = JobTest;

// One page of PostScript, marked with a "%%Page:" comment or not.
std::string ps_page(int n, bool marked = true) {
  return (marked ? "%%Page: " + std::to_string(n) + " " + std::to_string(n) + "\n" : std::string()) +
         "/Helvetica findfont 24 scalefont setfont 72 720 moveto (Page " + std::to_string(n) + ") show showpage\n";
}

// An EPS placed on a page, with comments of its own that are not the
// outer document's.
const char kEmbeddedEps[] =
    "%%BeginDocument: figure.eps\nsave\n%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%Pages: 9\n"
    "%%Page: 1 1\nnewpath 0 0 moveto 10 10 lineto stroke\n%%EOF\nrestore\n%%EndDocument\n";

TEST_F(ProgressJobTest, ProgressAndThePagesOfThePdfGoToTheScheduler) {
  const std::string header = "%!PS-Adobe-3.0\n";
  struct Case {
    const char* what;
    std::string document;
    const char* converting;
    int pages;
  };
  const Case cases[] = {
      {"page count deferred to the trailer", header + "%%Pages: (atend)\n%%EndComments\n" + ps_page(1) +
                                                 ps_page(2) + "%%Trailer\n%%Pages: 2\n%%EOF\n",
       "Converting 2 pages to PDF", 2},
      {"page comments only, one embedded document's not counted",
       header + "%%EndComments\n" + ps_page(1) + kEmbeddedEps + ps_page(2) + ps_page(3) + "%%EOF\n",
       "Converting 3 pages to PDF", 3},
      {"comments that claim more than there is", header + "%%Pages: 7\n%%EndComments\n" + ps_page(1) + "%%EOF\n",
       "Converting 7 pages to PDF", 1},
      {"one page", header + "%%Pages: 1\n" + ps_page(1) + "%%EOF\n", "Converting 1 page to PDF", 1},
      {"no comments", "%!\n" + ps_page(1, false) + ps_page(2, false), "Converting the document to PDF", 2},
      {"a PDF", pdf_of(header + ps_page(1) + ps_page(2) + ps_page(3)), "Copying the PDF document", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::remove_tree(base_ / "out");
    const test::ProcessResult r = run("bob", "Payroll of bob", c.document);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    ASSERT_EQ(test::pdf_pages(output_file()), c.pages);
    const std::string pages = std::to_string(c.pages) + (c.pages == 1 ? " page" : " pages");
    EXPECT_EQ(r.err, "INFO: Receiving the document\nINFO: " + std::string(c.converting) + "\nPAGE: total " +
                         std::to_string(c.pages) + "\nINFO: PDF saved (" + pages + ")\n");
  }
}

// A job without a PDF reports no pages, and its one error line comes last,
// after any progress, so it stays the job's message.
TEST_F(ProgressJobTest, AJobWithoutAPdfReportsNoPages) {
  set("GhostScript", "/bin/false");
  const test::ProcessResult r = run("bob", "Payroll of bob", kHelloPs);
  EXPECT_EQ(r.exit_status, 5);
  EXPECT_EQ(r.err, "INFO: Receiving the document\nINFO: Converting the document to PDF\nERROR: Ghostscript failed\n");
}

// A scheduler that stopped reading costs the job nothing: the reports fail
// without the SIGPIPE that would end the backend or its conversion child.
TEST_F(ProgressJobTest, AStatusPipeWithoutReaderDoesNotEndTheJob) {
  test::ProcessSpec spec = job_spec("bob", "Payroll of bob");
  test::write_file(base_ / "document", kHelloPs);
  spec.argv.push_back(base_ / "document");
  test::ExecVectors exec(spec);
  int status_pipe[2];
  ASSERT_EQ(::pipe2(status_pipe, O_CLOEXEC), 0);
  // No reader from the start: every report the job makes meets a closed pipe.
  ::close(status_pipe[0]);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(status_pipe[1], 2);
    ::execve(exec.program(), exec.argv(), exec.envp());
    _exit(127);
  }
  ::close(status_pipe[1]);
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFEXITED(wait_status)) << "ended by signal " << WTERMSIG(wait_status);
  EXPECT_EQ(WEXITSTATUS(wait_status), 0);
  EXPECT_EQ(test::pdf_pages(output_file()), 1);
  EXPECT_TRUE(logged("[STATUS] PDF creation successfully finished"));
}

}  // namespace
}  // namespace vellumix::e2e
