#pragma once

// What the application needs of a printer's backend configuration (the
// file vellumix.conf, or vellumix-NAME.conf for vellumix:/NAME), read with
// the backend's own reader (config/config_entries.h), keys matched as the
// backend matches them.
#include <string>

namespace vellumix::printer_app {

// The configuration file the backend reads for device_uri in config_dir.
std::string backend_config_file(const std::string& config_dir, const std::string& device_uri);

// True when the file leaves an anonymous account (the backend's built-in
// one when the file or the key is missing); false with the reason: the
// backend refuses anonymous jobs when AnonUser is set empty, so every
// anonymous job could only fail.
bool backend_takes_anonymous_jobs(const std::string& config_file, std::string& reason);

// The directory below which the backend puts its owners' PDFs: the fixed
// start of the file's Out template (the built-in one below root when the
// file or the key is missing), up to its last "/" before the first
// "${...}" placeholder; "/" when nothing is fixed.
std::string backend_output_root(const std::string& config_file, const std::string& root);

}  // namespace vellumix::printer_app
