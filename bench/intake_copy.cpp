// Runs the backend's intake alone on one document, as the conversion step
// calls it (on the same kind of stream), so that its copy can be timed
// against cat of the same file. No job log is open, so the intake's log
// lines cost nothing here, as in a job whose "LogType" leaves out debugging.
//
//   vellumix-bench-intake INPUT SPOOL_FILE [FIXNEWLINES]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "config/option_table.h"
#include "intake/intake.h"
#include "support/cancellable_stream.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s INPUT SPOOL_FILE [FIXNEWLINES]\n", argv[0]);
    return 2;
  }
  if (argc == 4) vellumix::set_option(vellumix::OPTSRC_CONFIG, "FixNewlines", argv[3]);
  const int fd = std::strcmp(argv[1], "-") == 0 ? STDIN_FILENO : ::open(argv[1], O_RDONLY | O_CLOEXEC);
  vellumix::UniqueFile input = vellumix::open_cancellable_stream(vellumix::UniqueFd(fd));
  static char title[4096];
  const int status = vellumix::intake_document(std::move(input), argv[2], title, "bench", 1, ::getuid());
  if (status != 0) {
    std::fprintf(stderr, "%s: intake failed\n", argv[0]);
    return 1;
  }
  std::printf("%s %s\n", vellumix::document_is_pdf ? "pdf" : "ps", title);
  return 0;
}
