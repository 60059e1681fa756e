#pragma once

namespace vellumix {

// Chooses the job's title from the PS title in title (a 4096-byte buffer, as
// the scanner left it) and the job's title argument, in the order
// "TitlePref" gives, sanitizes it, falls back to a default naming the job
// and adds the "Label". Leaves the final title in title: zero-terminated,
// never empty, at most 4095 bytes, never "." or "..". job_number is the
// job's number as job_number_text writes it.
void select_title(char* title, const char* cmdline_title, const char* job_number);
void select_title(char* title, const char* cmdline_title, int job_id);

}  // namespace vellumix
