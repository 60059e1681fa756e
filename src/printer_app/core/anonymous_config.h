#pragma once

// Whether the backend takes anonymous jobs for a device: its configuration
// file (vellumix.conf, or vellumix-NAME.conf for vellumix:/NAME) must not
// set AnonUser empty, else every anonymous job could only fail.
#include <string>

namespace vellumix::printer_app {

// The configuration file the backend reads for device_uri in config_dir.
std::string backend_config_file(const std::string& config_dir, const std::string& device_uri);

// True when the file leaves an anonymous account ("nobody" when the file or
// the key is missing, as the backend has it); false with the reason.
bool backend_takes_anonymous_jobs(const std::string& config_file, std::string& reason);

}  // namespace vellumix::printer_app
