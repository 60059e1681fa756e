#pragma once

// PWG and Apple raster documents that PAPPL spooled in a format of the
// application's own (see access/raster_spool_request.h), read page by
// page into a PDF that the backend delivers.
#include <pappl/pappl.h>

namespace vellumix::printer_app {

// The job's spooled raster document through the backend; false has failed
// or left the job (canceled).
bool print_spooled_raster(pappl_job_t* job);

}  // namespace vellumix::printer_app
