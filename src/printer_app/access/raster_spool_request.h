#pragma once

// PWG and Apple raster, spooled like every other format. PAPPL 1.3.1
// streams a raster document straight from the connection and refuses it
// with server-error-busy while another job prints; refusing aborts the job
// under the printer's lock and then takes the system's, the opposite order
// to a state save, and the two can hang the whole application. A raster
// request is therefore given the spooled format
// (core/spooled_raster_formats.h) before PAPPL reads it; PAPPL spools that
// format and hands it to the job's filter.
#include <pappl/pappl.h>

#include <string>

namespace vellumix::printer_app {

// The spooled format for a document of this format (and, for
// application/octet-stream, these first bytes); "" to leave it as it is.
std::string spooled_raster_format(const std::string& format, const std::string& first_bytes);

// Called on every authorized request before PAPPL looks at the document:
// marks the document of a raster Print-Job or Send-Document as spooled.
void spool_raster_document(pappl_client_t* client);

}  // namespace vellumix::printer_app
