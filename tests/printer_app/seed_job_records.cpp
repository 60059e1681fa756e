// Adds COUNT records of failed jobs of OWNER to a job-records file, as
// lines the application itself writes: a flood of jobs without the hours
// it takes to print them. The application must not run meanwhile. With
// UID the records are of PDFs of that account which are gone since (their
// paths lie in /nonexistent), as many PDFs as a page lists.
//
//   seed_job_records FILE OWNER COUNT [UID]
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "printer_app/records/pdf_records.h"
#include "base/unique_fd.h"

int main(int argc, char** argv) {
  using namespace vellumix;
  using namespace vellumix::printer_app;
  int count = 0;
  unsigned uid = 0;
  const bool pdfs = argc == 5;
  if ((argc != 4 && !pdfs) || std::from_chars(argv[3], argv[3] + std::strlen(argv[3]), count).ec != std::errc() ||
      count < 0 || (pdfs && std::from_chars(argv[4], argv[4] + std::strlen(argv[4]), uid).ec != std::errc())) {
    std::fprintf(stderr, "usage: seed_job_records FILE OWNER COUNT [UID]\n");
    return 2;
  }
  std::string data;
  for (int i = 1; i <= count; ++i) {
    JobRecord r;
    r.key = new_record_key();
    r.user = argv[2];
    r.printer = "PDF";
    r.job_id = 100000 + i;
    r.title = "seeded-" + std::to_string(i);
    // One second apart, the newest a minute old: older than anything the
    // test prints after them, and in the order of their numbers.
    r.time = std::time(nullptr) - 60 - count + i;
    r.reason = "seeded for the test";
    if (pdfs) {
      r.made_pdf = true;
      r.reason.clear();
      r.pdf.path = "/nonexistent/seeded-" + std::to_string(i) + ".pdf";
      r.pdf.owner = static_cast<uid_t>(uid);
      r.pdf.size = 1000;
    }
    data += record_line(r) + "\n";
  }
  UniqueFd fd(::open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd || !write_all(fd.get(), data.data(), data.size())) {
    std::fprintf(stderr, "cannot append to %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  return 0;
}
