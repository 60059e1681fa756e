/*
 * Translates between the application's view of a job and what a backend process takes and gives
 * back: arguments, environment, the program's path, option text and error lines. The functions
 * keep no state, and only the choice of the program looks at the file system. Names that end up in
 * options or device URIs are held to a small ASCII alphabet, while option values may hold other
 * characters and are quoted instead.
 */
#include "printer_app/backend/backend_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include "backend_interface/device_uri.h"
#include "backend_interface/job_invocation.h"

namespace vellumix::printer_app {
namespace {

// The regular-file test is needed because a directory usually passes the X_OK check as well. stat
// follows symbolic links, so a link to an executable is accepted.
bool is_executable_file(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool is_plain_name(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> backend_arguments(const BackendJob& job) {
  return invocation_arguments(JobInvocation{job.device_uri, backend_job_number(job.printer_id, job.job_id), job.user,
                                            job.title, std::to_string(job.copies), job.options, job.document});
}

// Printer 2's job 15 becomes "2.15".
std::string backend_job_number(int printer_id, int job_id) {
  return std::to_string(printer_id) + "." + std::to_string(job_id);
}

std::vector<std::string> backend_environment(const BackendJob& job) {
  std::vector<std::string> env = {
      "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
      "DEVICE_URI=" + job.device_uri,
      "PRINTER=" + job.printer,
      "CONTENT_TYPE=" + job.content_type,
      "FINAL_CONTENT_TYPE=" + job.final_content_type,
      "CHARSET=utf-8",
      "LANG=C.UTF-8",
      "SOFTWARE=vellumix-printer-app",
  };
  return env;
}

std::string choose_backend(const std::string& override_path, const std::string& self_dir,
                           const std::string& installed) {
  // An override is returned unchecked, so a wrong path shows up when the backend is started
  // instead of quietly running another one.
  if (!override_path.empty()) return override_path;
  const std::string beside = self_dir + "/vellumix";
  if (!self_dir.empty() && is_executable_file(beside)) return beside;
  return installed;
}

// Plain values stay bare, as in copies=2. An empty value or one with blanks, quotes, backslashes
// or braces is put in double quotes: a "b" for the name note gives note="a \"b\"".
std::string backend_option(const std::string& name, const std::string& value) {
  if (!is_plain_name(name)) return {};
  std::string out = name + "=";
  bool plain = !value.empty();
  for (char c : value) {
    if (c == ' ' || c == '\t' || c == '\'' || c == '"' || c == '\\' || c == '{' || c == '}' || c == '\n' || c == '\r')
      plain = false;
  }
  if (plain) return out + value;
  out += '"';
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    // A line break becomes a space, which keeps the option on one line; this branch is always
    // reached for such a value, since line breaks clear plain.
    if (c == '\n' || c == '\r') c = ' ';
    out += c;
  }
  out += '"';
  return out;
}

std::string backend_error_text(const std::string& line) {
  static constexpr char kPrefix[] = "ERROR: ";
  // compare stops at the end of a shorter line, so "ERROR:" without the space simply does not
  // match. A line holding just the prefix also gives "", the same as no match.
  if (line.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return {};
  return line.substr(sizeof kPrefix - 1);
}

}  // namespace vellumix::printer_app

namespace vellumix::printer_app {

bool is_vellumix_device_uri(const std::string& uri) {
  constexpr std::size_t kPrefixLength = sizeof kDeviceUriPrefix - 1;
  if (uri.compare(0, kPrefixLength, kDeviceUriPrefix) != 0) return false;
  const std::string name = uri.substr(kPrefixLength);
  // An empty name passes, being the URI without a NAME. The leading dot is refused here and the
  // slash by the loop below, so a name such as ".." or "a/b" cannot point outside a directory when
  // it becomes part of a file name.
  if (name.size() > 128 || (!name.empty() && name[0] == '.')) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace vellumix::printer_app
