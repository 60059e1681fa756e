#pragma once

#include <stdlib.h>

#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "config/configured_log.h"
#include "config/option_table.h"
#include "support/job_log.h"

namespace vellumix::test {

// Opens a job log with every level in a fresh directory, so that a test sees
// what a step writes; closes it and unsets PRINTER again at the end.
class CapturedLog {
 public:
  CapturedLog() {
    set_option(OPTSRC_CONFIG, "Log", dir_.path().c_str());
    set_option(OPTSRC_CONFIG, "LogType", "7");
    ::setenv("PRINTER", "captured", 1);
    open_job_log();
  }
  ~CapturedLog() {
    close_job_log();
    ::unsetenv("PRINTER");
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // "[TAG] message" lines, without the errno lines that follow errors.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (auto& line : log_messages(dir_ / "vellumix-captured_log")) {
      if (line.rfind("[DEBUG] ERRNO: ", 0) != 0) out.push_back(line);
    }
    return out;
  }

 private:
  TempDir dir_;
};

}  // namespace vellumix::test
