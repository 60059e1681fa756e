#pragma once

// The records file's lines beyond the records themselves: a later line
// that marks an earlier record's PDF deleted. A file of record lines alone
// (as older versions wrote it) is a log of that form already.
#include <optional>
#include <string>

#include "base/line_log.h"

namespace vellumix::printer_app {

using RecordLog = LineLog;

// "deleted KEY", and back: the key of such a line, nothing for any other.
std::string deleted_line(const std::string& key);
std::optional<std::string> parse_deleted_line(const std::string& line);

// The log is rewritten once its lines are this many more than its records.
inline constexpr std::size_t kRecordLogSlack = 256;

}  // namespace vellumix::printer_app
