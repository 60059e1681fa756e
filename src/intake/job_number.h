#pragma once

#include <string>

namespace vellumix {

// The job's number as labels and default titles write it. The scheduler's
// job ids are written as before, in decimal ("42"). The printer application
// numbers its jobs "PRINTER.JOB", its printer's id and the job's number
// there, both from 1 without leading zeros: a text with a dot, which no
// scheduler job id has, and one per printer and job. Such a text is kept
// as it is; anything else is read as a decimal number.
std::string job_number_text(const char* job_id);

}  // namespace vellumix
