#pragma once

// PWG and Apple raster, spooled like every other format. PAPPL 1.3.1
// streams a raster document straight from the connection and refuses it
// with server-error-busy while another job prints; refusing aborts the job
// under the printer's lock and then takes the system's, the opposite order
// to a state save, and the two can hang the whole application. A raster
// request is therefore given a format of the application's own before PAPPL
// reads it; PAPPL spools that format and hands it to the filter here.
#include <pappl/pappl.h>

#include <string>

#include "pdf_writer/pdf_raster_writer.h"

namespace vellumix::printer_app {

inline constexpr char kSpooledPwgRaster[] = "application/vnd.vellumix.pwg-raster";
inline constexpr char kSpooledAppleRaster[] = "application/vnd.vellumix.urf";

// The spooled format for a document of this format (and, for
// application/octet-stream, these first bytes); "" to leave it as it is.
std::string spooled_raster_format(const std::string& format, const std::string& first_bytes);

// Called on every authorized request before PAPPL looks at the document:
// marks the document of a raster Print-Job or Send-Document as spooled.
void spool_raster_document(pappl_client_t* client);

// The filters for the spooled formats, and for the streamed ones, which
// reach a filter only when PAPPL 1.3.1 started a streamed job twice.
void add_raster_filters(pappl_system_t* system);

// The job's media as a page size; unknown when it has none.
PdfPageSize media_page_size(const pappl_media_col_t& media);

// A page as its CUPS header says, on media when the header names none.
RasterPageFormat raster_page_format(const cups_page_header2_t& header, const pappl_media_col_t& media);

}  // namespace vellumix::printer_app
