/*
 * Builds a job's spool and output paths by joining strings, without touching the file system.
 */
#include "delivery/job_file_names.h"

namespace vellumix {

std::string spool_file_name(const char* spool_directory, pid_t pid) {
  return std::string(spool_directory) + "/" + kSpoolFilePrefix + std::to_string(pid);
}

std::string output_file_name(const std::string& directory, const char* title, const char* extension) {
  std::string name = directory + "/" + title;
  // An empty extension adds no dot either: "report" stays "report".
  if (extension[0] != '\0') name += std::string(".") + extension;
  return name;
}

}  // namespace vellumix
