#pragma once

namespace vellumix {

// Status lines for the scheduler, which reads them from the backend's
// standard error: "INFO:" becomes the printer's and the job's state
// message, which every user sees, and "PAGE:" goes into the page
// accounting (page_log, job-impressions-completed, quotas). Only fixed
// texts and numbers go here, never a name, title or anything a job's
// document or commands wrote.
//
// Keeps a close-on-exec copy of standard error above the descriptors
// that a child rearranges, so that the conversion child, whose standard
// error carries its commands' output to the log, still reaches the
// scheduler; the commands it runs do not get the copy. Called once, before
// the first report; without it (or without a standard error) reports go
// nowhere.
void keep_scheduler_channel();

// "INFO: <text>" as one line.
void report_progress(const char* text);

// "PAGE: total <pages>": the job's whole page count at once.
void report_page_total(int pages);

}  // namespace vellumix
