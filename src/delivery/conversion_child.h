#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "delivery/delivery_target.h"
#include "delivery/page_step.h"

namespace vellumix {

// Everything the conversion child needs, built before the fork.
struct ConversionJob {
  const DeliveryTarget& target;
  const std::string& command;
  const std::string& output_file;
  // The job's page options, applied to the finished PDF.
  const PageStep& pages;
  // Empty when "PostProcessing" is empty, or its command could not be built.
  std::optional<std::string> postprocessing;
};

// The child's steps: lead a process group of its own with SIGTERM's
// default action, take the account's identity (when running as root),
// run the conversion command, set the output file's mode, run the
// post-processing command. Ends the process with status 0 on every path.
[[noreturn]] void run_conversion_child(const ConversionJob& job) noexcept;

}  // namespace vellumix
