/*
 * Derives a printer's one supply level from disk space: the output root comes from its backend
 * configuration, the free share from the nearest directory upwards that statvfs can query.
 */
#include "printer_app/jobs/pappl_supplies.h"

#include <sys/statvfs.h>

#include <cstdio>

#include "printer_app/core/app_context.h"
#include "printer_app/core/backend_config.h"

#ifndef VELLUMIX_ROOT
#define VELLUMIX_ROOT ""
#endif

namespace vellumix::printer_app {

int free_space_percent(const std::string& dir) {
  std::string path = dir.empty() ? "/" : dir;
  for (;;) {
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) == 0) {
      if (fs.f_blocks == 0) return -1;
      // f_bavail leaves out blocks reserved for root. Multiplying first keeps the fraction: 30 of
      // 400 blocks is 3000 / 400 = 7, where dividing first gives 0.
      return static_cast<int>(static_cast<unsigned long long>(fs.f_bavail) * 100 / fs.f_blocks);
    }
    const std::size_t slash = path.find_last_of('/');
    if (path == "/" || slash == std::string::npos) return -1;
    // One step up each round: /srv/out/new, /srv/out, /srv, then /. A relative path ends with -1
    // once no slash is left.
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
}

void report_output_space(pappl_printer_t* printer) {
  // The printer's backend configuration is read each time: an Out changed
  // since is what the next job follows.
  const char* uri = papplPrinterGetDeviceURI(printer);
  const std::string root = backend_output_root(
      backend_config_file(app_context().backend_config_dir, uri != nullptr ? uri : ""), VELLUMIX_ROOT);
  pappl_supply_t supply {};
  supply.color = PAPPL_SUPPLY_COLOR_NO_COLOR;
  std::snprintf(supply.description, sizeof supply.description, "Free space in %s", root.c_str());
  supply.is_consumed = true;
  supply.level = free_space_percent(root);
  supply.type = PAPPL_SUPPLY_TYPE_OTHER;
  papplPrinterSetSupplies(printer, 1, &supply);
}

}  // namespace vellumix::printer_app
