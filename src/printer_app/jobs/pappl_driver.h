#pragma once

// The printer driver "vellumix": what the printer advertises and which
// callbacks print its jobs.
#include <pappl/pappl.h>

namespace vellumix::printer_app {

inline constexpr const char kDriverName[] = "vellumix";

// The drivers for papplMainloop / papplSystemSetPrinterDrivers.
pappl_pr_driver_t* app_drivers(int& count);

bool fill_driver_data(pappl_system_t* system, const char* driver_name, const char* device_uri,
                      const char* device_id, pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata);

}  // namespace vellumix::printer_app
