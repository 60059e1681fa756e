#pragma once

// The application's home page: what this printer is, where its PDFs go,
// how to print to it, and the way to "Your PDFs"; PAPPL's own home page
// (system settings and printers) moves to /system, for administrators.
#include <pappl/pappl.h>

namespace vellumix::printer_app {

void add_home_pages(pappl_system_t* system);

}  // namespace vellumix::printer_app
