#pragma once

// "Your PDFs": the PDFs that the logged-in account's jobs delivered, with
// a download link and a delete button each, and the account's jobs with
// the PDF each made or the reason it made none.
#include <pappl/pappl.h>

namespace vellumix::printer_app {

inline constexpr char kPdfsPath[] = "/pdfs";

// Adds /pdfs, /pdfs/file (GET ?id=KEY) and /pdfs/delete (POST).
void add_pdfs_pages(pappl_system_t* system);

}  // namespace vellumix::printer_app
