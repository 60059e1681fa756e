#pragma once

#include <cstddef>

// Where the built-in paths begin at run time: the directory that stands for
// "/@unixroot", which is VELLUMIX_ROOT as built. The test build alone may
// be given another one (see root_dir.cpp).
namespace vellumix {

const char* root_dir();
// root_dir() + "/etc/cups", valid until the next call.
const char* config_dir();
// root_dir() + "/usr/bin/sh", valid until the next call.
const char* default_shell();

// text (a buffer of size bytes) holds a built-in path, after prefix: when
// it lies below the built-in root and root_dir() is another, it is moved
// below root_dir(). Anything else is left as it is.
void rebase_builtin_path(char* text, std::size_t size, const char* prefix);

}  // namespace vellumix
