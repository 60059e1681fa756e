#pragma once

// How a job is handed to the backend, both ends in one place: the arguments
// the CUPS scheduler gives a backend, which the printer application gives
// it too.
#include <optional>
#include <string>
#include <vector>

namespace vellumix {

struct JobInvocation {
  // argv[0]; the backend reads its device as libcups has it
  // (cupsBackendDeviceURI: DEVICE_URI first), which the application sets the same.
  std::string device_uri;
  std::string job_id;
  std::string user;  // the account lookup may lower it in place
  std::string title;
  std::string copies;
  std::string options;  // "key=value key=value", as cupsParseOptions reads it
  // The document's file; none: the document comes on standard input.
  std::optional<std::string> document;

  bool operator==(const JobInvocation&) const = default;
};

// argv: device URI, job id, user, title, copies, options and, when there is
// one, the document.
std::vector<std::string> invocation_arguments(const JobInvocation& job);

// The job of such an argv; argc is 6 or 7 (the caller has checked).
JobInvocation read_invocation(int argc, char** argv);

}  // namespace vellumix
