#pragma once

namespace vellumix {

// Device discovery: the default device line, then one line for each
// "vellumix-NAME.conf" in the configuration directory. Always returns 0.
int list_devices();

}  // namespace vellumix
