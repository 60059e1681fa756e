#pragma once

#include <string>

namespace vellumix {

// The name of the environment variable through which the printer
// application hands the backend a pipe for the report below. The CUPS
// scheduler never sets it.
inline constexpr char kPublishedReportVariable[] = "VELLUMIX_PUBLISHED_FD";

// Tells the program that started the backend which PDF this job published:
// one line "published DEVICE INODE SIZE UID BIRTH PATH" (BIRTH the birth
// time in nanoseconds or 0, PATH with "%", spaces and control characters as
// %XX) on the pipe that kPublishedReportVariable
// names. fd is the published file, path its name. Without the variable, or
// when it names no pipe, nothing is written: a job under CUPS is not
// affected, and a failure to report never fails the job.
void report_published(int fd, const std::string& path) noexcept;

}  // namespace vellumix
