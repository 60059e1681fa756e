#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "delivery/delivery_target.h"
#include "delivery/output_file.h"
#include "delivery/page_step.h"
#include "delivery/whole_pdf.h"

namespace vellumix {

// Everything the conversion child needs, built before the fork.
struct ConversionJob {
  const DeliveryTarget& target;
  // Names the output file as output_descriptor's "/dev/fd/N".
  const std::string& command;
  // The real name: the child creates it, the log and post-processing name it.
  const std::string& output_file;
  const OutputPlace& place;  // of output_file
  // A descriptor that the parent holds open for the child to put the new
  // output file on.
  int output_descriptor;
  // Where the commands' standard output and error go; -1: /dev/null.
  int output_sink;
  OutputCheck check;
  // Empty when "PostProcessing" is empty, or its command could not be built.
  std::optional<std::string> postprocessing;
  // The job's page options, applied to the converted output.
  const PageStep& pages;
};

// The child's steps: lead a process group of its own with SIGTERM's
// default action, take the account's identity (when running as root),
// create the output file (exclusively, never through a link), run the
// conversion command on it, apply the job's page options, set its mode,
// judge it and remove it when it is not whole, run the post-processing
// command. Ends the process with status 0 when a whole output was made by a
// command that succeeded, 1 otherwise.
[[noreturn]] void run_conversion_child(const ConversionJob& job) noexcept;

}  // namespace vellumix
