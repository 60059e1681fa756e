#pragma once

#include "base/text_buffer.h"

// Fixed names and sizes. The built-in locations, which depend on the root
// the program is built for (VELLUMIX_ROOT), are in root_dir.h, and only
// root_dir.cpp and option_table.cpp see that root.
#ifndef VELLUMIX_VERSION
#define VELLUMIX_VERSION "v3.0.1"
#endif

namespace vellumix {

inline constexpr const char kVersion[] = VELLUMIX_VERSION;

// The device "vellumix:/NAME" (backend_interface/device_uri.h) selects
// "vellumix-NAME.conf" in config_dir().
inline constexpr const char kConfigPrefix[] = "vellumix-";
inline constexpr const char kConfigSuffix[] = ".conf";

}  // namespace vellumix
