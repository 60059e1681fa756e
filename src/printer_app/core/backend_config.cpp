/*
 * Reads a backend configuration file anew on each call and answers two questions from it: whether
 * anonymous jobs are taken, and which directory lies above the PDFs. backend_config_file gives the
 * path that the other two functions take. Both look values up through configured(), where a null
 * pointer means that the built-in default holds, while a key set to nothing gives an empty string.
 */
#include "printer_app/core/backend_config.h"

#include "config/config_entries.h"
#include "config/option_catalog.h"

namespace vellumix::printer_app {
namespace {

// The file's value of the option, or nothing (also for no such file).
const std::string* configured(const std::optional<std::vector<ConfigEntry>>& entries, Opt option) {
  return entries ? config_value(*entries, option_info(option).key) : nullptr;
}

}  // namespace

std::string backend_config_file(const std::string& config_dir, const std::string& device_uri) {
  return config_dir + "/" + config_file_name(device_uri.c_str());
}

bool backend_takes_anonymous_jobs(const std::string& config_file, std::string& reason) {
  const auto entries = read_config_entries(config_file.c_str());
  const std::string* user = configured(entries, Opt::AnonUser);
  if (user == nullptr || !user->empty()) return true;
  reason = config_file + " sets AnonUser empty: the backend refuses anonymous jobs";
  return false;
}

std::string backend_output_root(const std::string& config_file, const std::string& root) {
  const auto entries = read_config_entries(config_file.c_str());
  const std::string* out = configured(entries, Opt::Out);
  const OptionInfo& builtin = option_info(Opt::Out);
  std::string path = out != nullptr ? *out : root + builtin.text;
  const std::size_t placeholder = path.find("${");
  if (placeholder != std::string::npos) {
    // The path component that holds the placeholder varies, so it is cut off whole:
    // "/srv/pdf/u-${USER}/x" becomes "/srv/pdf". Without a slash before the placeholder nothing
    // fixed is left, and the result is "/".
    const std::size_t slash = path.rfind('/', placeholder);
    path.resize(slash == std::string::npos ? 0 : slash);
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? "/" : path;
}

}  // namespace vellumix::printer_app
