#pragma once

#include <cstdio>

#include "support/unique_fd.h"
#include "support/unique_file.h"

namespace vellumix {

// A stdio stream for reading fd (owned from here on). For a pipe or socket
// it stops once the job is cancelled: the next read fails with EINTR, so
// the reader sees a read error and the document ends there, and before each
// read it waits for data or the cancellation, so a job whose sender has
// gone quiet still ends. A regular file gets a plain stream: its copy
// cannot stall, and the job looks for a cancellation right after it. Null
// when no stream could be made.
UniqueFile open_cancellable_stream(UniqueFd fd);

// The descriptor that stream reads: the one under a stream made by
// open_cancellable_stream, or fileno's answer for any other (-1 when the
// stream has none). For copies that bypass the stream: only valid while
// the stream holds no bytes read ahead.
int stream_descriptor(std::FILE* stream);

}  // namespace vellumix
