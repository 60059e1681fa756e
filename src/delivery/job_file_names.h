#pragma once

#include <sys/types.h>

#include <string>

namespace vellumix {

// What every spool file's name begins with, before the process id.
inline constexpr char kSpoolFilePrefix[] = "quirelet-";

// "<spool>/quirelet-<pid>": unique per backend process.
std::string spool_file_name(const char* spool_directory, pid_t pid);

// "<directory>/<title>.<extension>", or "<directory>/<title>" without an
// extension.
std::string output_file_name(const std::string& directory, const char* title, const char* extension);

}  // namespace vellumix
