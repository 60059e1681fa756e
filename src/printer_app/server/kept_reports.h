#pragma once

// At start-up, before the saved state is read: the reports that a killed
// server's backend runs left behind (backend/kept_report.h). A PDF one of
// them published is recorded, so that its job shows completed and the PDF
// is on "Your PDFs"; then every such file goes.
#include <pappl/pappl.h>

#include <string>

namespace vellumix::printer_app {

// dir: the state directory's reports folder, made (mode 0700) if absent.
// False with error set when it cannot be made or is not a folder.
bool record_kept_reports(pappl_system_t* system, const std::string& dir, std::string& error);

}  // namespace vellumix::printer_app
