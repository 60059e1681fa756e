/*
 * Converts a job to the backend's argument list and back, in one fixed order.
 */
#include "backend_interface/job_invocation.h"

namespace vellumix {

std::vector<std::string> invocation_arguments(const JobInvocation& job) {
  std::vector<std::string> args = {job.device_uri, job.job_id, job.user, job.title, job.copies, job.options};
  // Without a document there are six arguments; an empty seventh would read back as a file.
  if (job.document) args.push_back(*job.document);
  return args;
}

JobInvocation read_invocation(int argc, char** argv) {
  JobInvocation job{argv[0], argv[1], argv[2], argv[3], argv[4], argv[5], std::nullopt};
  if (argc == 7) job.document = argv[6];
  return job;
}

}  // namespace vellumix
