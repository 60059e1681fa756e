#include "printer_app/server/pappl_system.h"

#include <grp.h>
#include <malloc.h>
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/proc_file.h"
#include "backend_interface/device_uri.h"
#include "printer_app/core/app_context.h"
#include "printer_app/server/app_listeners.h"
#include "printer_app/backend/backend_job.h"
#include "printer_app/server/instance_lock.h"
#include "printer_app/access/bounded_request_read.h"
#include "printer_app/access/event_notification_copy.h"
#include "printer_app/core/backend_config.h"
#include "printer_app/access/pappl_auth.h"
#include "printer_app/jobs/pappl_driver.h"
#include "printer_app/jobs/job_callbacks.h"
#include "printer_app/backend/kept_report.h"
#include "printer_app/server/clean_up_clock.h"
#include "printer_app/server/cups_string_pool.h"
#include "printer_app/server/job_ledger_hooks.h"
#include "printer_app/server/kept_reports.h"
#include "printer_app/server/pappl_state.h"
#include "printer_app/server/job_history.h"
#include "printer_app/server/printer_uuids.h"
#include "printer_app/server/state_saves.h"
#include "printer_app/jobs/pappl_supplies.h"
#include "printer_app/records/pdf_records.h"
#include "printer_app/web/web_home_page.h"
#include "printer_app/web/web_login.h"
#include "printer_app/core/upload_limits.h"

#ifndef VELLUMIX_BACKEND_CONFIG_DIR
#define VELLUMIX_BACKEND_CONFIG_DIR "/etc/cups"
#endif
#ifndef VELLUMIX_INSTALLED_BACKEND
#define VELLUMIX_INSTALLED_BACKEND "/usr/lib/cups/backend/vellumix"
#endif

// PAPPL 1.3.1's printer page, which lists the printer's jobs with their
// names and owners to anyone; it is shown here only after authorization.
extern "C" void _papplPrinterWebHome(pappl_client_t* client, pappl_printer_t* printer);
extern "C" void _papplPrinterWebJobs(pappl_client_t* client, pappl_printer_t* printer);

namespace vellumix::printer_app {
namespace {

constexpr char kDeviceId[] = "MFG:Vellumix;MDL:PDF printer;CMD:PDF,PS;";
constexpr char kAppName[] = "vellumix-printer-app";
constexpr int kMaxWaitingJobs = 1000;

// --- the device: jobs never write to it, the backend delivers ---

bool list_devices(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t, void*) {
  return cb("Vellumix PDF printer", kDeviceUriPrefix, kDeviceId, data);
}
bool open_device(pappl_device_t*, const char* uri, const char*) {
  return uri != nullptr && is_vellumix_device_uri(uri);
}
void close_device(pappl_device_t*) {}
ssize_t read_device(pappl_device_t*, void*, size_t) { return 0; }
ssize_t write_device(pappl_device_t*, const void*, size_t bytes) { return static_cast<ssize_t>(bytes); }
pappl_preason_t device_status(pappl_device_t*) { return PAPPL_PREASON_NONE; }
char* device_id(pappl_device_t*, char* buffer, size_t size) {
  std::snprintf(buffer, size, "%s", kDeviceId);
  return buffer;
}

// --- printers ---

// Administrators see PAPPL's pages; other accounts learn how one becomes one.
bool guarded_printer_home(pappl_client_t* client, void* data) {
  if (!web_admin_or_refuse(client)) return true;
  _papplPrinterWebHome(client, static_cast<pappl_printer_t*>(data));
  return true;
}
bool guarded_printer_jobs(pappl_client_t* client, void* data) {
  if (!web_admin_or_refuse(client)) return true;
  _papplPrinterWebJobs(client, static_cast<pappl_printer_t*>(data));
  return true;
}

// While the saved state loads, PAPPL holds the system's lock around each
// printer's creation: resources can only be changed afterwards.
bool loading_state = false;

void guard_printer_home(pappl_system_t* system, pappl_printer_t* printer, bool replace) {
  char path[1024];
  if (papplPrinterGetPath(printer, nullptr, path, sizeof path - 1) == nullptr) return;
  std::strcat(path, "/");
  if (replace) papplSystemRemoveResource(system, path);
  papplSystemAddResourceCallback(system, path, "text/html", guarded_printer_home, printer);
  std::strcat(path, "jobs");
  if (replace) papplSystemRemoveResource(system, path);
  papplSystemAddResourceCallback(system, path, "text/html", guarded_printer_jobs, printer);
}

void settle_printer(pappl_printer_t* printer, pappl_system_t* system, bool replace_home) {
  const AppContext& app = app_context();
  // No print group: every authenticated user may print.
  papplPrinterSetPrintGroup(printer, nullptr);
  // Jobs wait in the spool while another prints; past this many PAPPL
  // answers server-error-busy before it makes the job.
  papplPrinterSetMaxActiveJobs(printer, kMaxWaitingJobs);
  report_output_space(printer);
  if (!app.settings.network_listening()) papplPrinterSetDNSSDName(printer, nullptr);
  if (app.settings.web_interface && (replace_home || !loading_state))
    guard_printer_home(system, printer, replace_home);
}

// PAPPL 1.3.1 announces the printers it has when the system starts to run,
// and one made later only at the next start: announced at once, under the
// name PAPPL chose for it. Its deletion withdraws it by itself.
void announce_printer(pappl_printer_t* printer) {
  char name[256];
  if (papplPrinterGetDNSSDName(printer, name, sizeof name) != nullptr) papplPrinterSetDNSSDName(printer, name);
}

// The printers' UUIDs in the state directory; a failure to write them is
// logged, and they last for this run.
void keep_printer_uuids(pappl_system_t* system) {
  std::string error;
  if (!printer_uuids().save(error)) papplLog(system, PAPPL_LOGLEVEL_ERROR, "Printer UUIDs: %s.", error.c_str());
}

// A printer made while the system runs: its home page is taken before
// PAPPL adds its own there, which then stays unused.
void printer_created(pappl_printer_t* printer, void*) {
  if (loading_state) return;
  pappl_system_t* system = papplPrinterGetSystem(printer);
  settle_printer(printer, system, false);
  keep_printer_uuids(system);
  if (app_context().settings.network_listening()) announce_printer(printer);
}

// The printers of the saved state, collected first: PAPPL holds the
// system's lock while it iterates.
void collect_printer(pappl_printer_t* printer, void* data) {
  static_cast<std::vector<pappl_printer_t*>*>(data)->push_back(printer);
}

// Refuses every device that is not ours before the printer exists.
bool driver_for(pappl_system_t* system, const char* driver_name, const char* device_uri, const char* device_id,
                pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata) {
  if (device_uri == nullptr || !is_vellumix_device_uri(device_uri)) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Refusing device \"%s\": only vellumix:/ and vellumix:/NAME.",
             device_uri != nullptr ? device_uri : "");
    return false;
  }
  return fill_driver_data(system, driver_name, device_uri, device_id, data, attrs, cbdata);
}

pappl_loglevel_t pappl_level(LogLevel level) {
  switch (level) {
    case LogLevel::fatal: return PAPPL_LOGLEVEL_FATAL;
    case LogLevel::error: return PAPPL_LOGLEVEL_ERROR;
    case LogLevel::warn: return PAPPL_LOGLEVEL_WARN;
    case LogLevel::info: return PAPPL_LOGLEVEL_INFO;
    case LogLevel::debug: return PAPPL_LOGLEVEL_DEBUG;
  }
  return PAPPL_LOGLEVEL_WARN;
}

std::string own_directory() {
  const std::string path = own_program_path();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A flood of clients leaves its threads' memory in malloc's arenas; once a
// minute it goes back to the system.
bool return_free_memory(pappl_system_t*, void*) {
  ::malloc_trim(0);
  return true;
}

// Connections, documents and pictures within what the machine can hold:
// PAPPL turns off every listener, the local socket included, once it has
// as many clients as its limit.
bool apply_limits(pappl_system_t* system, std::string& error) {
  const AppSettings& settings = app_context().settings;
  const ClientCapacity capacity = raise_client_capacity();
  papplSystemSetMaxClients(system, capacity.max_clients);
  papplSystemAddTimerCallback(system, 0, 60, return_free_memory, nullptr);
  papplSystemSetMaxImageSize(system, static_cast<size_t>(settings.max_upload_bytes), settings.max_image_width,
                             settings.max_image_height);
  papplLog(system, PAPPL_LOGLEVEL_INFO, "Up to %d clients (%ld descriptors); documents up to %lld bytes.",
           capacity.max_clients, capacity.descriptors, settings.max_upload_bytes);
  return limit_file_size(settings.max_upload_bytes, error);
}

// The anonymous printer must exist with a backend configuration that takes
// anonymous jobs: otherwise every job it took could only fail.
bool check_anonymous_printer(pappl_system_t* system, const std::vector<pappl_printer_t*>& printers,
                             std::string& error) {
  const AppContext& app = app_context();
  const std::string& name = app.settings.anonymous_printer;
  if (name.empty()) return true;
  for (pappl_printer_t* printer : printers) {
    if (name != papplPrinterGetName(printer)) continue;
    std::string reason;
    const std::string file = backend_config_file(app.backend_config_dir, papplPrinterGetDeviceURI(printer));
    if (backend_takes_anonymous_jobs(file, reason)) return true;
    error = "printer \"" + name + "\" cannot be the anonymous printer: " + reason;
    return false;
  }
  papplLog(system, PAPPL_LOGLEVEL_WARN, "No printer \"%s\" yet for anonymous-printer.", name.c_str());
  return true;
}

pappl_system_t* fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kAppName, message.c_str());
  return nullptr;
}

}  // namespace

void register_device_scheme() {
  papplDeviceAddScheme("vellumix", PAPPL_DEVTYPE_CUSTOM_LOCAL, list_devices, open_device, close_device, read_device,
                       write_device, device_status, device_id);
}

pappl_system_t* make_system(int num_options, cups_option_t* options, void*) {
  AppContext& app = app_context();
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < num_options; ++i) pairs.emplace_back(options[i].name, options[i].value);
  std::string error;
  if (!parse_app_settings(pairs, app.settings, error)) return fail(error);
  // PAPPL starts such a server by itself when a sub-command finds none
  // running; this application runs as a service and is started as one.
  if (app.settings.private_server) return fail("the server is not running (start it with \"server\")");
  if (::geteuid() != 0 && std::getenv("VELLUMIX_APP_DIR") == nullptr)
    return fail("the server runs as root (or, for a try, with VELLUMIX_APP_DIR set)");
  if (!prepare_app_directories(app.paths, error)) return fail(error);
  if (!lock_state_directory(app.paths.state_dir, error)) return fail(error);

  const char* config_override = std::getenv("VELLUMIX_APP_BACKEND_CONFIG_DIR");
  app.backend_config_dir = config_override != nullptr ? config_override : VELLUMIX_BACKEND_CONFIG_DIR;
  const char* backend_override = std::getenv("VELLUMIX_APP_BACKEND");
  app.backend = choose_backend(backend_override != nullptr ? backend_override : "", own_directory(),
                               VELLUMIX_INSTALLED_BACKEND);
  if (!app.settings.admin_group.empty()) {
    const group* entry = ::getgrnam(app.settings.admin_group.c_str());
    if (entry == nullptr) return fail("no group \"" + app.settings.admin_group + "\" for admin-group");
    app.admin_gid = entry->gr_gid;
  }

  pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE;
  if (app.settings.web_interface) soptions |= PAPPL_SOPTIONS_WEB_INTERFACE;
  const AppSettings& settings = app.settings;
  // TLS only where clients from other machines come in; on loopback it
  // would only make PAPPL advertise an ipps address it does not give.
  if (!settings.network_listening()) soptions |= PAPPL_SOPTIONS_NO_TLS;
  pappl_system_t* system =
      papplSystemCreate(soptions, kAppName, settings.port, "_print,_universal", app.paths.spool_dir.c_str(),
                        settings.log_file.c_str(), pappl_level(settings.log_level),
                        /*auth_service=*/nullptr, /*tls_only=*/false);
  if (system == nullptr) return fail("cannot create the printer system");

  papplSystemSetAuthCallback(system, "Basic", authorize_request, nullptr);
  if (!bound_request_reads(system)) {
    papplSystemDelete(system);
    return fail("the bound on a request's attributes is not in place (this build does not export ippRead)");
  }
  if (!clean_up_clock_is_ours()) {
    papplSystemDelete(system);
    return fail("the job history could not be kept within its limit (this build does not export time)");
  }
  if (!cups_string_pool_is_ours()) {
    papplSystemDelete(system);
    return fail("libcups's string pool is not this program's (this build does not export _cupsStrAlloc)");
  }
  if (!repair_event_notification_copies()) {
    papplSystemDelete(system);
    return fail("event notifications would be sent malformed (this build does not export ippCopyAttributes)");
  }
  if (!apply_limits(system, error)) {
    papplSystemDelete(system);
    return fail(error);
  }
  if (!job_records().load(app.paths.state_dir + "/job-records", error)) {
    papplSystemDelete(system);
    return fail(error);
  }
  if (settings.web_interface) add_home_pages(system);
  // The host name PAPPL publishes stays the machine's, in every mode: PAPPL
  // 1.3.1 can choose another only through papplSystemSetHostName, which
  // renames the machine (/etc/hostname, sethostname(), the avahi host).
  // Every URI it reports over IPP is built from the request's Host: field,
  // so a loopback client still reads the loopback name it connected with.
  if (!settings.private_server) {
    if (!add_app_listeners(system, settings, error)) {
      papplSystemDelete(system);
      return fail(error);
    }
  }

  add_job_filters(system);
  int num_drivers = 0;
  pappl_pr_driver_t* drivers = app_drivers(num_drivers);
  papplSystemSetPrinterDrivers(system, num_drivers, drivers, nullptr, printer_created, driver_for, nullptr);

  if (!printer_uuids().load(app.paths.state_dir + "/printer-uuids", error) ||
      !record_kept_reports(system, app.paths.state_dir + "/" + kKeptReportFolder, error) ||
      !job_ledger().open(app.paths.state_dir + "/job-ledger", error)) {
    papplSystemDelete(system);
    return fail(error);
  }
  loading_state = true;
  printer_uuids().set_reloading(true);
  load_checked_state(system, app.paths.state_file);
  printer_uuids().set_reloading(false);
  loading_state = false;
  note_new_jobs(system);
  remove_unresumable_documents(system, app.paths.spool_dir);
  resume_loaded_jobs(system);
  install_state_saves(system, app.paths.state_file);
  bound_job_history(system);
  // What the saved state may have said otherwise.
  papplSystemSetAdminGroup(system, settings.admin_group.empty() ? "root" : settings.admin_group.c_str());
  papplSystemSetDefaultPrintGroup(system, nullptr);
  if (!settings.network_listening()) papplSystemSetDNSSDName(system, nullptr);
  std::vector<pappl_printer_t*> loaded;
  papplSystemIteratePrinters(system, collect_printer, &loaded);
  // Their home pages are PAPPL's so far: replaced.
  std::vector<std::string> names;
  for (pappl_printer_t* printer : loaded) {
    settle_printer(printer, system, true);
    names.emplace_back(papplPrinterGetName(printer));
  }
  printer_uuids().retain(names);
  keep_printer_uuids(system);
  if (!check_anonymous_printer(system, loaded, error)) {
    papplSystemDelete(system);
    return fail(error);
  }

  papplLog(system, PAPPL_LOGLEVEL_INFO, "Backend %s; state %s; listening on %s port %d%s.", app.backend.c_str(),
           app.paths.state_file.c_str(), settings.private_server ? "(socket only)" : settings.listen_hostname.c_str(),
           settings.port, settings.network_listening() ? " with DNS-SD" : "");
  return system;
}

void print_usage(void*) {
  std::printf(
      "Usage: %s SUB-COMMAND [OPTIONS] [FILES]\n"
      "Sub-commands: add, cancel, default, delete, devices, drivers, jobs, modify, options, printers,\n"
      "              server, shutdown, status, submit\n"
      "Server options (-o name=value):\n"
      "  server-port=N            TCP port (default 632)\n"
      "  listen-hostname=HOST     address to listen on (default localhost; anything else\n"
      "                           listens on the network, with TLS and DNS-SD)\n"
      "  log-file=FILE            log file, \"syslog\" or \"-\" (standard error, the default)\n"
      "  log-level=LEVEL          fatal, error, warn (default), info or debug\n"
      "  admin-group=GROUP        members may administer (root always may)\n"
      "  auth-service=SERVICE     PAM service (default vellumix-printer-app)\n"
      "  web-interface=on|off     PAPPL's web pages (default off)\n"
      "  anonymous-printer=NAME   the one printer that takes jobs without a login\n"
      "  max-upload-size=BYTES    largest document, K/M/G suffixes (default 256M)\n"
      "  max-image-width=N, max-image-height=N  largest picture or raster page in\n"
      "                           pixels (default 15000 each)\n"
      "  max-raster-pages=N       most pages of a raster document (default 1000)\n"
      "  max-job-pixels=N         most pixels a job converts, all its pages together,\n"
      "                           K/M/G suffixes (default 16G)\n"
      "Environment: VELLUMIX_APP_DIR (state, spool and socket), VELLUMIX_APP_BACKEND (backend),\n"
      "             VELLUMIX_APP_BACKEND_CONFIG_DIR (the backend's configuration files).\n"
      "Backend: %s (in CUPS's backend directory), unless VELLUMIX_APP_BACKEND\n"
      "         names another or a \"vellumix\" lies beside this program (a build tree).\n"
      "Jobs wait in the spool while another prints, up to %d a printer; beyond that a new\n"
      "job is refused as busy.\n",
      kAppName, VELLUMIX_INSTALLED_BACKEND, kMaxWaitingJobs);
}

}  // namespace vellumix::printer_app
