#pragma once

// The job callbacks PAPPL is given: each runs a job once however often
// PAPPL 1.3.1 starts it (see job_runs.h).
#include <pappl/pappl.h>

#include <functional>

namespace vellumix::printer_app {

bool print_file_once(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool postscript_filter_once(pappl_job_t* job, pappl_device_t* device, void* data);
bool image_filter_once(pappl_job_t* job, pappl_device_t* device, void* data);
bool raster_start_job_once(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool raster_end_job_once(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// work for the first start of job; a later start waits for it.
bool run_job_once(pappl_job_t* job, const std::function<bool()>& work);

// A later start of a job whose run begins elsewhere (a streamed raster
// job): waits for that run; false when the job ended without one.
bool wait_for_job_run(pappl_job_t* job);

}  // namespace vellumix::printer_app
