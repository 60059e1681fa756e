#pragma once

// The formats of the application's own that a raster document is spooled
// as (see access/raster_spool_request.h): the request's edge names them,
// the job filters take them.
namespace vellumix::printer_app {

inline constexpr char kSpooledPwgRaster[] = "application/vnd.vellumix.pwg-raster";
inline constexpr char kSpooledAppleRaster[] = "application/vnd.vellumix.urf";

}  // namespace vellumix::printer_app
