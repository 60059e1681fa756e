// PAPPL 1.3.1 makes every UUID through _papplSystemMakeUUID, a printer's
// when it makes the printer, from the host's name and the port (see
// printer_uuids.h). The library calls that function through its PLT, so
// the application's definition here takes its place: a printer's UUID comes
// from the application's store, every other UUID (the system's, a job's, a
// subscription's) from PAPPL's own function as before.
#include <dlfcn.h>
#include <pappl/pappl.h>

#include <cstdio>
#include <new>
#include <string>

#include "printer_app/server/printer_uuids.h"

namespace {

using MakeUuid = char* (*)(pappl_system_t*, const char*, int, char*, size_t);

MakeUuid pappl_make_uuid() {
  static const MakeUuid make = reinterpret_cast<MakeUuid>(::dlsym(RTLD_NEXT, "_papplSystemMakeUUID"));
  return make;
}

// PAPPL's UUID, or, should its function be gone, one of libcups' (a random
// part in each, so never the same twice).
char* pappl_uuid(pappl_system_t* system, const char* printer_name, int job_id, char* buffer, size_t bufsize) {
  if (const MakeUuid make = pappl_make_uuid()) return make(system, printer_name, job_id, buffer, bufsize);
  return const_cast<char*>(httpAssembleUUID("vellumix", 0, printer_name != nullptr ? printer_name : "", job_id,
                                            buffer, bufsize));
}

}  // namespace

namespace vellumix::printer_app {

PrinterUuids& printer_uuids() {
  static PrinterUuids store;
  return store;
}

}  // namespace vellumix::printer_app

extern "C" char* _papplSystemMakeUUID(pappl_system_t* system, const char* printer_name, int job_id, char* buffer,
                                      size_t bufsize) {
  if (printer_name == nullptr || job_id != 0) return pappl_uuid(system, printer_name, job_id, buffer, bufsize);
  try {
    const std::string uuid = vellumix::printer_app::printer_uuids().uuid_for(printer_name, [&] {
      char made[64] = {};
      pappl_uuid(system, printer_name, 0, made, sizeof made);
      return std::string(made);
    });
    std::snprintf(buffer, bufsize, "%s", uuid.c_str());
    return buffer;
  } catch (const std::bad_alloc&) {
    // Nothing may be thrown into PAPPL: its own UUID, for this start.
    return pappl_uuid(system, printer_name, 0, buffer, bufsize);
  }
}
