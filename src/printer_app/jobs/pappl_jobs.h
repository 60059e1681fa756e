#pragma once

// How the printer's jobs reach the backend: every document as a file the
// backend converts or copies (job_delivery.h). job_callbacks.h gives these
// to PAPPL.
#include <pappl/pappl.h>

namespace vellumix::printer_app {

// PDF, and what a filter below has not taken: the spooled file as it is.
bool print_file(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// PostScript: the spooled file as it is, for the backend's own conversion.
bool postscript_filter(pappl_job_t* job, pappl_device_t* device, void* data);

// JPEG and PNG: a one-page PDF of the image on the job's media.
bool image_filter(pappl_job_t* job, pappl_device_t* device, void* data);
bool images_supported();

// PWG and Apple raster, streamed: each page an image of a PDF.
bool raster_start_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool raster_start_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool raster_write_line(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                       const unsigned char* line);
bool raster_end_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool raster_end_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

}  // namespace vellumix::printer_app
