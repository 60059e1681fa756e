#pragma once

#include "support/unique_fd.h"
#include "support/unique_file.h"

namespace vellumix {

// A stdio stream for reading fd (owned from here on). For a pipe or socket
// it stops once the job is cancelled: the next read fails with EINTR, so
// the reader sees a read error and the document ends there, and before each
// read it waits for data or the cancellation, so a job whose sender has
// gone quiet still ends. A regular file gets a plain stream: its copy
// cannot stall, and the job looks for a cancellation right after it. Null
// when no stream could be made, and for a directory, which is no document.
UniqueFile open_cancellable_stream(UniqueFd fd);

}  // namespace vellumix
