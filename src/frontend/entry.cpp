/*
 * Chooses between device discovery, a print job and the usage message by the argument count alone.
 */
#include "frontend/entry.h"

#include <cstdlib>

#include "base/unique_fd.h"
#include "config/root_dir.h"
#include "frontend/discovery.h"
#include "frontend/job_driver.h"

namespace vellumix {

int backend_main(int argc, char** argv) {
  ::setenv("SHELL", default_shell(), 0);
  // The count includes argv[0]: 6 is a job without a file argument, 7 one with it.
  switch (argc) {
    case 1:
      return list_devices();
    case 6:
    case 7:
      return run_job(argc, argv);
    default: {
      static constexpr char kUsage[] = "Usage: vellumix job-id user title copies options [file]\n";
      write_all(STDERR_FILENO, kUsage, sizeof kUsage - 1);
      return 0;
    }
  }
}

}  // namespace vellumix
