#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "delivery/delivery_target.h"
#include "delivery/output_file.h"
#include "delivery/page_step.h"
#include "delivery/private_output.h"
#include "delivery/whole_pdf.h"

namespace vellumix {

// What the child tells the parent, in place of a reason, once the PDF is
// published: a job stopped after that (in its post-processing) made its PDF.
inline constexpr char kPublishedLine[] = "published";

// Everything the conversion child needs, built before the fork.
struct ConversionJob {
  const DeliveryTarget& target;
  // Names the output file as output_descriptor's "/dev/fd/N".
  const std::string& command;
  // The real name: the log and post-processing name it, and the output
  // gets it once it is whole.
  const std::string& output_file;
  const OutputPlace& place;  // of output_file
  // The file the conversion writes, made by the parent with the account's
  // identity; the child publishes it under place.name.
  PrivateOutput& output;
  // A descriptor that the parent holds open for the child to put the
  // private output file on.
  int output_descriptor;
  // Where the commands' standard output and error go; -1: /dev/null.
  int output_sink;
  // Where the child writes why it made no PDF, one line, or kPublishedLine
  // once the PDF stands under its name; -1: nowhere.
  int reason_sink;
  // The job's own temporary directory (TMPDIR), for the full-disk check.
  const std::string& temp_directory;
  // The largest file the commands may write (RLIMIT_FSIZE); 0: as
  // inherited. budget_limits: that bound is "MaxJobBytes".
  std::uint64_t file_size_limit;
  bool budget_limits;
  std::uint64_t budget;
  OutputCheck check;
  // Empty when "PostProcessing" is empty, or its command could not be built.
  std::optional<std::string> postprocessing;
  // The job's page options, applied to the converted output.
  const PageStep& pages;
};

// The child's steps: lead a process group of its own with SIGTERM's
// default action, end it with the backend, take the account's identity
// (when running as root), run the conversion command on the private
// output file, apply the job's page options, set its mode, judge it and
// publish it under the output name when it is whole, run the
// post-processing command on a published PDF. Ends the process with status
// 0 when the PDF was published, 1 otherwise (its reason written to
// reason_sink).
[[noreturn]] void run_conversion_child(const ConversionJob& job) noexcept;

}  // namespace vellumix
