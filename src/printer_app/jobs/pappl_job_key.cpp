#include "printer_app/jobs/pappl_job_key.h"

#include <cstdarg>
#include <cstdio>

namespace vellumix::printer_app {

JobKey job_key(pappl_job_t* job) { return {papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)}; }

void log_job(pappl_job_t* job, pappl_loglevel_t level, const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // "[Printer NAME] [Job N] ...": grep for either finds the line.
  papplLogPrinter(papplJobGetPrinter(job), level, "[Job %d] %s", papplJobGetID(job), text);
}

}  // namespace vellumix::printer_app
