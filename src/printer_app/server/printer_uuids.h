#pragma once

// Each printer's UUID, made once and kept in the application's state.
// PAPPL 1.3.1 derives a printer's UUID from the host's mDNS name, the port
// and the printer's name whenever it makes the printer, at every start, and
// has no way to set it: after a rename of the host (or a move to another
// port) every client saw a new printer. The store gives PAPPL the UUID back
// (see pappl_printer_uuid.cpp).
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vellumix::printer_app {

class PrinterUuids {
 public:
  // Reads the store's file (path); a missing file is an empty store.
  bool load(const std::string& path, std::string& error);

  // While set, a printer made under a name the store holds is that printer
  // again (the saved state's printers) and gets its UUID back; otherwise a
  // printer made is a new one, and the UUID made for it replaces any other.
  void set_reloading(bool reloading);

  // The UUID of the printer being made as name; make() gives a new one.
  std::string uuid_for(const std::string& name, const std::function<std::string()>& make);

  // Forgets every printer but those named (the others were deleted).
  void retain(const std::vector<std::string>& names);

  // Writes the store to its file, whole or not at all.
  bool save(std::string& error);

 private:
  std::mutex mutex_;
  std::string path_;
  std::map<std::string, std::string> uuids_;  // by printer name
  bool reloading_ = false;
};

// The application's one store, which PAPPL's printers take their UUIDs from.
PrinterUuids& printer_uuids();

}  // namespace vellumix::printer_app
