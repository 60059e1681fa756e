/*
 * Writes and recognises the log line that marks a record deleted, a fixed prefix followed by the
 * key.
 */
#include "printer_app/records/record_log.h"

namespace vellumix::printer_app {
namespace {

constexpr char kDeleted[] = "deleted ";

}  // namespace

std::string deleted_line(const std::string& key) { return kDeleted + key; }

std::optional<std::string> parse_deleted_line(const std::string& line) {
  // sizeof counts the closing null, so the prefix is 8 characters.
  if (line.rfind(kDeleted, 0) != 0 || line.size() == sizeof kDeleted - 1) return std::nullopt;
  const std::string key = line.substr(sizeof kDeleted - 1);
  if (key.find(' ') != std::string::npos) return std::nullopt;
  return key;
}

}  // namespace vellumix::printer_app
