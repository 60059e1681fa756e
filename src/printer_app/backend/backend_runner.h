#pragma once

// Runs the backend for one job as the CUPS scheduler does: as root, in a
// process group of its own, with group lp and umask 077, standard input and
// output on /dev/null and standard error read line by line.
#include <functional>
#include <optional>
#include <string>

#include "printer_app/backend/backend_job.h"
#include "printer_app/backend/published_channel.h"

namespace vellumix::printer_app {

struct BackendOutcome {
  bool started = false;     // false: no process (error says why)
  bool exited = false;      // ended with an exit status (else by a signal)
  int status = -1;          // the exit status, or the signal number
  bool canceled = false;    // the job was canceled while it ran
  std::string error;        // the last "ERROR:" text of the backend, or ours
  int pages = -1;           // the pages its "PAGE:" lines report; -1: none
  std::optional<PublishedFile> published;  // the PDF the backend reported it published
};

struct BackendWatch {
  std::function<bool()> canceled;                   // polled while it runs
  std::function<void(const std::string&)> log;      // every line of its standard error
  int kill_delay_seconds = 10;                      // SIGTERM, then SIGKILL after this long
};

BackendOutcome run_backend(const BackendJob& job, const BackendWatch& watch);

}  // namespace vellumix::printer_app
