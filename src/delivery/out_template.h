#pragma once

#include <string>

namespace vellumix {

// Expands an output directory template: every "${HOME}" becomes home, then
// every "${USER}" becomes user. The result is cut at 4095 characters.
std::string expand_out_template(const char* templ, const char* home, const char* user);

}  // namespace vellumix
