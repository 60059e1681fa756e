#pragma once

#include <optional>
#include <string>

namespace vellumix {

// One print job as its sender asked for it, read once where the job enters
// and handed to every step after the configuration.
struct JobRequest {
  std::string job_id;  // as the scheduler wrote it; the log names the job so
  std::string user;    // the account lookup may lower it in place
  std::string title;
  std::string copies;
  std::string options;
  // The file the scheduler named as the document; none: standard input.
  std::optional<std::string> document;
};

}  // namespace vellumix
