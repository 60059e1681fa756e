#pragma once

// What a PDF printer uses up: room on the disk its PDFs go to. Reported as
// the printer's one supply (printer-supply, printer-supply-description), in
// per cent free of the file system the printer's backend configuration
// puts its PDFs on (its Out).
#include <pappl/pappl.h>

#include <string>

namespace vellumix::printer_app {

// Per cent free (0-100) of the file system holding dir, or of its nearest
// existing parent; -1 when none can be asked.
int free_space_percent(const std::string& dir);

// Sets the printer's supply from the file system of its output root.
void report_output_space(pappl_printer_t* printer);

}  // namespace vellumix::printer_app
