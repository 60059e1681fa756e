/*
 * Finds a device's configuration file and reads one key from it to tell whether anonymous jobs can
 * work. The default account holds until a line of the file replaces it.
 */
#include "printer_app/core/anonymous_config.h"

#include <fstream>

namespace vellumix::printer_app {

std::string backend_config_file(const std::string& config_dir, const std::string& device_uri) {
  static constexpr char kPrefix[] = "vellumix:/";
  // "vellumix:/lab" gives "/vellumix-lab.conf"; a bare "vellumix:/" or another scheme gives
  // "/vellumix.conf".
  const std::string name =
      device_uri.compare(0, sizeof kPrefix - 1, kPrefix) == 0 ? device_uri.substr(sizeof kPrefix - 1) : "";
  return config_dir + (name.empty() ? "/vellumix.conf" : "/vellumix-" + name + ".conf");
}

bool backend_takes_anonymous_jobs(const std::string& config_file, std::string& reason) {
  std::ifstream in(config_file);
  // A file that cannot be opened yields no lines, so this default stands.
  std::string user = "nobody";
  std::string line;
  // The backend reads "Key value" lines, the last one of a key winning.
  while (std::getline(in, line)) {
    const std::size_t key_end = line.find_first_of(" \t\r");
    if (line.compare(0, key_end, "AnonUser") != 0) continue;
    // A line with the key alone has no key_end; searching from the line's end then finds nothing,
    // and the value counts as empty.
    std::size_t start = line.find_first_not_of(" \t", key_end == std::string::npos ? line.size() : key_end);
    std::string value = start == std::string::npos ? "" : line.substr(start);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) value.pop_back();
    user = value;
  }
  if (!user.empty()) return true;
  reason = config_file + " sets AnonUser empty: the backend refuses anonymous jobs";
  return false;
}

}  // namespace vellumix::printer_app
