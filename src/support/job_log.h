#pragma once

#include <cstdint>

namespace vellumix {

// Log levels, one bit each; the option "LogType" masks them.
inline constexpr std::int16_t LOG_ERROR = 1;
inline constexpr std::int16_t LOG_STATUS = 2;
inline constexpr std::int16_t LOG_DEBUG = 4;

// Writes one time-stamped line (and, for errors under a debug mask, the
// errno line) to the job log. Does nothing while no log is open. Each line
// reaches the file in one append, so the conversion child's lines and the
// parent's never mix.
void write_log(std::int16_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Which levels reach the file, asked at each line: the configuration that
// sets them may still change while the log is open.
using LogLevels = int (*)();

// Opens "<log_dir>/vellumix-<PRINTER>_log" for appending; on failure the job
// runs without a log.
void open_log_file(const char* log_dir, LogLevels levels);

// Closes the log; later write_log calls are dropped.
void close_job_log();

bool job_log_is_open();

// The open log's descriptor, or -1: a child that rearranges its
// descriptors keeps this one.
int job_log_descriptor();

}  // namespace vellumix
