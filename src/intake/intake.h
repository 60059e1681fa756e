#pragma once

#include <sys/types.h>

#include "base/unique_file.h"

namespace vellumix {

// Set by the intake when the document is PDF; the conversion then copies
// instead of running Ghostscript. One job per process, so never reset.
extern bool document_is_pdf;

// Copies the document from input (owned from here on and closed before
// return; null when the job file could not be opened) into a new spool file
// at spool_path owned by owner, and leaves the final title in title (a
// 4096-byte buffer). Returns 0 on success, 1 on failure (logged); a spool
// file that could not be written whole is removed. job_number labels the
// title (see job_number_text).
int intake_document(UniqueFile input, const char* spool_path, char* title, const char* cmdline_title,
                    const char* job_number, uid_t owner);
int intake_document(UniqueFile input, const char* spool_path, char* title, const char* cmdline_title,
                    int job_id, uid_t owner);

}  // namespace vellumix
