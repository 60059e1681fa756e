#pragma once

#include "config/paths.h"

namespace vellumix {

// Fills path with the configuration file that a device URI selects:
// "vellumix:/NAME" gives config_dir()/vellumix-NAME.conf, anything else (no
// URI, another scheme, the prefix alone) config_dir()/vellumix.conf. Returns
// false when the name does not fit; path then holds the part that does,
// which must not be opened (a cut name can name another file).
bool config_file_path(const char* uri, char (&path)[kTextBufferSize]);

}  // namespace vellumix
