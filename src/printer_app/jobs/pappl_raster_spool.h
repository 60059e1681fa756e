#pragma once

// PWG and Apple raster documents that PAPPL spooled (see
// access/raster_spool_request.h), read page by page into a PDF that the
// backend delivers. Any other document spooled in that format, one that
// neither PAPPL nor the request's edge could type, is refused.
#include <pappl/pappl.h>

namespace vellumix::printer_app {

// The job's spooled raster document through the backend; false has failed
// or left the job (canceled).
bool print_spooled_raster(pappl_job_t* job);

}  // namespace vellumix::printer_app
