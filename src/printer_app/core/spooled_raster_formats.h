#pragma once

// The format a raster document is spooled as (see
// access/raster_spool_request.h): the request's edge names it, the job's
// filter takes it and tells PWG from Apple raster by the file's first
// bytes. A format that PAPPL lists anyway: every format a filter takes
// goes into document-format-supported, the DNS-SD pdl key and what
// clients build a device ID from, and this one is there already (and
// left out of pdl), so the spooling stays inside the application.
namespace vellumix::printer_app {

inline constexpr char kSpooledRaster[] = "application/octet-stream";

}  // namespace vellumix::printer_app
