#pragma once

namespace vellumix {

// Opens the job log where the option "Log" says, writing the levels that
// "LogType" selects at the time of each line.
void open_job_log();

}  // namespace vellumix
