#pragma once

// Every callback PAPPL runs a job through, given to PAPPL here and only
// here: the system's filters, one per document format, and the driver's
// print and raster callbacks. Each runs its job once however often PAPPL
// 1.3.1 starts it (see pappl_job_once.h).
#include <pappl/pappl.h>

namespace vellumix::printer_app {

// Before the system runs, as PAPPL asks of filters.
void add_job_filters(pappl_system_t* system);

// In the driver's callback, for each printer.
void set_job_callbacks(pappl_pr_driver_data_t& data);

}  // namespace vellumix::printer_app
