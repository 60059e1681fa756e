/*
 * Maps arguments to request fields by position; argv[1] to argv[5] are read unchecked, so the
 * caller must have verified argc.
 */
#include "frontend/job_arguments.h"

namespace vellumix {

JobRequest read_job_arguments(int argc, char** argv) {
  JobRequest request{argv[1], argv[2], argv[3], argv[4], argv[5], std::nullopt};
  if (argc == 7) request.document = argv[6];
  return request;
}

}  // namespace vellumix
