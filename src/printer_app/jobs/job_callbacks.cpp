/*
 * Wraps the job callbacks so that repeated starts of one job share a single run, and registers the
 * wrapped versions with PAPPL. Work that fits in one call goes through run_job_once. A streamed
 * raster job is spread over several callbacks instead, so its start claims the run and its end
 * finishes it. The page and line callbacks in between are registered unwrapped, because they
 * belong to a run already claimed.
 */
#include "printer_app/jobs/job_callbacks.h"

#include <new>

#include "printer_app/jobs/job_delivery.h"
#include "printer_app/jobs/job_runs.h"
#include "printer_app/jobs/pappl_job_key.h"
#include "printer_app/jobs/pappl_job_once.h"
#include "printer_app/jobs/pappl_jobs.h"
#include "printer_app/jobs/pappl_supplies.h"

#if VELLUMIX_HAVE_PDF_MODULE
#include "printer_app/core/spooled_raster_formats.h"
#include "printer_app/jobs/pappl_raster_spool.h"
#endif

namespace vellumix::printer_app {
namespace {

bool print_file_once(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  return run_job_once(job, [&] { return print_file(job, options, device); });
}

bool postscript_filter_once(pappl_job_t* job, pappl_device_t* device, void* data) {
  return run_job_once(job, [&] { return postscript_filter(job, device, data); });
}

bool image_filter_once(pappl_job_t* job, pappl_device_t* device, void* data) {
  return run_job_once(job, [&] {
    // Caught inside the run, so that the job gets a message and the run an ordinary false result,
    // and this exception does not travel up into PAPPL's C code.
    try {
      return image_filter(job, device, data);
    } catch (const std::bad_alloc&) {
      return fail_job(job, "out of memory while converting the picture");
    }
  });
}

// A streamed raster job's run spans its callbacks, from the start of the
// job to its end, all in the thread that reads the stream.
bool raster_start_job_once(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  const JobKey id = job_key(job);
  // A second start is turned away at once and does not wait for the first.
  if (!job_runs().claim(id)) return false;
  if (raster_start_job(job, options, device)) return true;
  // The claim must not stay open when the start fails, or others waiting for this run would find
  // no result.
  job_runs().finish(id, false);
  return false;
}

bool raster_end_job_once(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  bool result = false;
  // The guard refers to result instead of copying it, so its destructor passes on what
  // raster_end_job returned. If an exception leaves the function before that, result is still
  // false and the run ends as failed.
  struct EndGuard {
    JobKey id;
    bool& result;
    ~EndGuard() { job_runs().finish(id, result); }
  } guard{job_key(job), result};
  result = raster_end_job(job, options, device);
  report_output_space(papplJobGetPrinter(job));
  return result;
}

#if VELLUMIX_HAVE_PDF_MODULE
bool spooled_raster_filter(pappl_job_t* job, pappl_device_t*, void*) {
  return run_job_once(job, [job] {
    // As with pictures, running out of memory fails this one job with a message.
    try {
      return print_spooled_raster(job);
    } catch (const std::bad_alloc&) {
      return fail_job(job, "out of memory while converting the raster document");
    }
  });
}

// A streamed job reaches a filter only as a second start: its pages come
// in the thread that reads the connection.
bool streamed_raster_again(pappl_job_t* job, pappl_device_t*, void*) { return wait_for_job_run(job); }
#endif

}  // namespace

void add_job_filters(pappl_system_t* system) {
  papplSystemAddMIMEFilter(system, "application/postscript", "application/pdf", postscript_filter_once, nullptr);
  // PAPPL lists the source format of a filter as supported, so the picture formats are registered
  // only where they can be converted.
  if (images_supported()) {
    papplSystemAddMIMEFilter(system, "image/jpeg", "application/pdf", image_filter_once, nullptr);
    papplSystemAddMIMEFilter(system, "image/png", "application/pdf", image_filter_once, nullptr);
  }
#if VELLUMIX_HAVE_PDF_MODULE
  // Spooled raster has a filter that does the work, whereas the two streamed formats below get one
  // that just waits for the run in progress and returns its result.
  papplSystemAddMIMEFilter(system, kSpooledRaster, "application/pdf", spooled_raster_filter, nullptr);
  papplSystemAddMIMEFilter(system, "image/pwg-raster", "application/pdf", streamed_raster_again, nullptr);
  papplSystemAddMIMEFilter(system, "image/urf", "application/pdf", streamed_raster_again, nullptr);
#endif
}

void set_job_callbacks(pappl_pr_driver_data_t& data) {
  data.printfile_cb = print_file_once;
  data.rstartjob_cb = raster_start_job_once;
  data.rstartpage_cb = raster_start_page;
  data.rwriteline_cb = raster_write_line;
  data.rendpage_cb = raster_end_page;
  data.rendjob_cb = raster_end_job_once;
}

}  // namespace vellumix::printer_app
