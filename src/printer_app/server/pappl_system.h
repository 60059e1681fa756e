#pragma once

// The PAPPL system of the printer application and what guards it.
#include <pappl/pappl.h>

namespace vellumix::printer_app {

// Registers the "vellumix" device scheme. Must come before any device
// lookup: PAPPL then registers none of its own schemes (file, usb, socket,
// ...), so no printer of this root server can write to a file or a port.
void register_device_scheme();

// The main loop's system callback: parses the server options, makes the
// directories, creates the system with its listeners, authentication,
// filters and drivers, and loads the saved printers.
pappl_system_t* make_system(int num_options, cups_option_t* options, void* data);

void print_usage(void* data);

}  // namespace vellumix::printer_app
