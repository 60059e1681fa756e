/*
 * Keeps a map from printer name to UUID in memory and writes it to a text file of "UUID NAME"
 * lines. load fills the map and sets the path that save writes to later; uuid_for and retain
 * change only the map, so a change outlasts the process once save has run. One mutex guards the
 * map, the path and the reloading flag, and each method holds it from start to end.
 */
#include "printer_app/server/printer_uuids.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <set>
#include <string_view>

#include "base/atomic_file.h"
#include "base/file_text.h"
#include "base/text_lines.h"
#include "base/unique_fd.h"

namespace vellumix::printer_app {
namespace {

constexpr std::string_view kUuidPrefix = "urn:uuid:";

// A name the store's lines can hold: one line each, "UUID NAME".
bool storable(const std::string& name) { return !name.empty() && name.find_first_of("\r\n") == std::string::npos; }

}  // namespace

bool PrinterUuids::load(const std::string& path, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  path_ = path;
  // Cleared before the file is opened, so a failed load leaves an empty store, not the names of an
  // earlier one.
  uuids_.clear();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return true;
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  if (const int err = read_to_end(fd.get(), text); err != 0) {
    error = "cannot read " + path + ": " + std::strerror(err);
    return false;
  }
  TextLines lines(text);
  std::string_view line;
  // Written whole each time; a line that is not one of ours is passed over,
  // and that printer gets the UUID PAPPL makes for it.
  while (lines.next(line)) {
    // The first space ends the UUID, so a name may hold spaces itself: "urn:uuid:1 Front Desk"
    // gives the name "Front Desk".
    const std::size_t space = line.find(' ');
    if (!lines.whole() || space == std::string_view::npos || line.substr(0, kUuidPrefix.size()) != kUuidPrefix)
      continue;
    uuids_[std::string(line.substr(space + 1))] = std::string(line.substr(0, space));
  }
  return true;
}

void PrinterUuids::set_reloading(bool reloading) {
  std::lock_guard<std::mutex> lock(mutex_);
  reloading_ = reloading;
}

std::string PrinterUuids::uuid_for(const std::string& name, const std::function<std::string()>& make) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (reloading_) {
    if (const auto found = uuids_.find(name); found != uuids_.end()) return found->second;
  }
  // make runs with the mutex held, so it must not call back into this object.
  std::string uuid = make();
  // Only a pair that load can split again is stored; any other UUID is still returned, but not
  // remembered.
  if (storable(name) && uuid.compare(0, kUuidPrefix.size(), kUuidPrefix) == 0 &&
      uuid.find_first_of(" \r\n") == std::string::npos)
    uuids_[name] = uuid;
  return uuid;
}

void PrinterUuids::retain(const std::vector<std::string>& names) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::set<std::string> kept(names.begin(), names.end());
  for (auto it = uuids_.begin(); it != uuids_.end();) it = kept.count(it->first) != 0 ? std::next(it) : uuids_.erase(it);
}

bool PrinterUuids::save(std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Before load has set a path there is nowhere to write, and that counts as success.
  if (path_.empty()) return true;
  std::string text;
  for (const auto& [name, uuid] : uuids_) text += uuid + ' ' + name + '\n';
  if (const int err = replace_file(path_, text); err != 0) {
    error = "cannot write " + path_ + ": " + std::strerror(err);
    return false;
  }
  return true;
}

}  // namespace vellumix::printer_app
