/*
 * Applies a job's page options to its finished PDF in two phases. prepare_page_step() settles the
 * plan and finds the tools; apply_page_step() works from that step alone and runs one tool, which
 * reads the PDF as /dev/fd/N and writes to an unnamed scratch file. Only a result with at least
 * one page is copied back, through the same open file, so the PDF keeps its name and inode. Until
 * that copy starts, a failure leaves the PDF as it was.
 */
#include "delivery/page_step.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "base/program_runner.h"
#include "base/unique_fd.h"
#include "pdf_reader/pdf_pages.h"
#include "delivery/shell_quote.h"
#include "support/job_failure.h"
#include "support/job_log.h"

namespace vellumix {
namespace {

bool executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

std::string fd_path(int fd) { return "/dev/fd/" + std::to_string(fd); }

// Deliberately narrow: a blank, a quote or any byte outside this list sends the argument to
// shell_quote(), and so does an empty word, which would otherwise vanish from the line.
bool plain_word(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '/' || c == '=' || c == ',' || c == ':';
    if (!plain) return false;
  }
  return true;
}

// The call as one line for the log, each argument written as the shell
// would need it.
std::string describe(const ProgramCall& call) {
  std::string text;
  for (const std::string& arg : call.argv) {
    if (!text.empty()) text += ' ';
    text += plain_word(arg) ? arg : shell_quote(arg);
  }
  return text;
}

// Lists just a fixed PATH and, when set, TMPDIR, instead of copying the backend's whole
// environment.
std::vector<std::string> tool_environment() {
  std::vector<std::string> env{"PATH=/usr/bin:/bin"};
  if (const char* tmpdir = std::getenv("TMPDIR")) env.push_back(std::string("TMPDIR=") + tmpdir);
  return env;
}

// The descriptor moved above the standard ones, where the tools can reach
// it as /dev/fd/N (a job whose document came on standard input may have
// closed that).
UniqueFd above_standard(UniqueFd fd) {
  // An invalid descriptor passes through, so the caller's own test still sees the failure.
  if (!fd || fd.get() > STDERR_FILENO) return fd;
  return duplicate_above_standard(fd.get());
}

// An unnamed file for a tool's result: in the temporary directory, or in
// memory where that directory cannot hold unnamed files.
UniqueFd scratch_file() {
  const char* tmpdir = std::getenv("TMPDIR");
  UniqueFd fd(::open(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!fd) fd.reset(::memfd_create("vellumix-pages", MFD_CLOEXEC));
  return above_standard(std::move(fd));
}

void log_complaints(const ProgramResult& result) {
  for (const std::string& line : result.complaints) write_log(LOG_DEBUG, "%s", line.c_str());
}

bool qpdf_succeeded(int status) { return status == 0 || status == 3; }  // 3: warnings only

// Joins the options with blanks, as a CUPS filter expects them in its fifth argument. The sheet
// comes last: "number-up=2" with the size "iso_a4_210x297mm" gives "number-up=2
// media-size=iso_a4_210x297mm".
std::string pdftopdf_options(const PagePlan& plan) {
  std::string text;
  for (const std::string& option : plan.layout) text += (text.empty() ? "" : " ") + option;
  if (!plan.page_size.empty()) text += " media-size=" + plan.page_size;
  return text;
}

// Copies the result over the PDF's old content.
bool replace_content(int pdf_fd, int result_fd) {
  // Emptied first, so that a result shorter than the old PDF leaves none of its tail behind.
  if (::ftruncate(pdf_fd, 0) != 0) return false;
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    // Reading by offset ignores the file position, which the tool left at the end of its output.
    const ssize_t n = ::pread(result_fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    // A write may take less than it was given: after 4096 of 65536 bytes the next one starts 4096
    // further on in both the buffer and the file.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(pdf_fd, buffer + done, static_cast<std::size_t>(n - done), offset + done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
    offset += n;
  }
  // EINVAL means that this kind of file cannot be synced, which is no failed write.
  return ::fsync(pdf_fd) == 0 || errno == EINVAL;
}

// The state message for a selection that keeps nothing, in the options'
// own words.
std::string no_page_reason(const PagePlan& plan, int pages) {
  std::string what;
  if (!plan.ranges_text.empty()) what = "page-ranges " + plan.ranges_text;
  if (plan.set != PageSet::All) {
    what += (what.empty() ? "" : " with ") + std::string("page-set ") + (plan.set == PageSet::Odd ? "odd" : "even");
  }
  // Two options take the plural: "page-ranges 9- with page-set odd select no page of this 5-page
  // document", but "page-ranges 9- selects".
  const bool both = !plan.ranges_text.empty() && plan.set != PageSet::All;
  return what + (both ? " select" : " selects") + " no page of this " + std::to_string(pages) + "-page document";
}

}  // namespace

PageStep prepare_page_step(const char* job_options, const char* job_id, const char* user, const char* title) {
  PageStep step;
  step.plan = plan_page_options(job_options, std::getenv("CONTENT_TYPE"));
  if (step.plan.empty()) return step;
  step.qpdf = kQpdfProgram;
  if (!executable(step.qpdf)) {
    write_log(LOG_STATUS, "page options ignored, qpdf not installed: %s", step.qpdf.c_str());
    step.plan = PagePlan{};
    return step;
  }
  if (step.plan.lays_out()) {
    const char* server_bin = std::getenv("CUPS_SERVERBIN");
    step.pdftopdf = std::string(server_bin != nullptr && *server_bin != '\0' ? server_bin : kDefaultServerBin) +
                    "/filter/pdftopdf";
    if (!executable(step.pdftopdf)) {
      write_log(LOG_STATUS, "page layout options ignored, cups-filters not installed: %s", step.pdftopdf.c_str());
      step.pdftopdf.clear();
      // Only the layout is dropped; a page selection in the same plan stays for qpdf.
      step.plan.layout.clear();
    } else {
      step.plan.page_size = layout_page_size(job_options, std::getenv("PPD"));
    }
  }
  step.job_id = job_id;
  step.user = user;
  step.title = title;
  return step;
}

bool apply_page_step(const PageStep& step, int job_pdf_fd) {
  if (!step.active()) return true;
  UniqueFd moved;
  int pdf_fd = job_pdf_fd;
  // The tool gets its own standard descriptors, so a PDF on 0 to 2 is reached through a duplicate,
  // which moved keeps open until the function returns. Both refer to the same open file.
  if (pdf_fd <= STDERR_FILENO) {
    moved = duplicate_above_standard(pdf_fd);
    pdf_fd = moved.get();
  }
  UniqueFd result(scratch_file());
  if (!result || pdf_fd < 0) {
    write_log(LOG_ERROR, "failed to create a file for the page options");
    return false;
  }
  ProgramCall call{{}, tool_environment(), result.get(), {pdf_fd}};
  if (step.plan.lays_out()) {
    // The arguments of a CUPS filter: job, user, title, copies, options, file. Copies is fixed at
    // 1.
    call.argv = {step.pdftopdf, step.job_id, step.user, step.title, "1", pdftopdf_options(step.plan), fd_path(pdf_fd)};
  } else {
    // The pages that qpdf selects from are those of the tree, not its
    // /Count.
    const int pages = count_pdf_pages(pdf_fd, PageCount::Walked).pages;
    if (pages < 0) {
      write_log(LOG_ERROR, "failed to count the pages of the PDF file");
      return false;
    }
    const std::string list = qpdf_page_list(step.plan, pages);
    // Stopped here, with a reason in the options' own words, before qpdf is run with an empty page
    // list.
    if (list.empty()) {
      write_log(LOG_ERROR, "page options select no page of %d", pages);
      set_failure_reason(no_page_reason(step.plan, pages).c_str());
      return false;
    }
    call.argv = {step.qpdf, fd_path(pdf_fd), "--pages", ".", list, "--", "-"};
  }
  write_log(LOG_DEBUG, "page options commandline built: %s", describe(call).c_str());
  const ProgramResult ran = run_program(call);
  // Exit status 3 counts as success for qpdf alone; pdftopdf has to return 0.
  const bool ok = step.plan.lays_out() ? ran.status == 0 : qpdf_succeeded(ran.status);
  if (!ok) {
    log_complaints(ran);
    write_log(LOG_ERROR, "page options failed: exit status %d", ran.status);
    return false;
  }
  const int pages = count_pdf_pages(result.get(), PageCount::Claimed).pages;
  // Catches a result that cannot be counted (negative) as well as one without pages, while the
  // job's PDF is still untouched.
  if (pages < 1) {
    write_log(LOG_ERROR, "page options left no page");
    set_failure_reason("the page options leave no page of this document");
    return false;
  }
  if (!replace_content(pdf_fd, result.get())) {
    write_log(LOG_ERROR, "failed to write PDF file with page options applied");
    return false;
  }
  write_log(LOG_DEBUG, "page options applied: %d %s", pages, pages == 1 ? "page" : "pages");
  return true;
}

}  // namespace vellumix
