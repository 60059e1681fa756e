#pragma once

#include <cstddef>
#include <cstdio>

#include "base/unique_fd.h"
#include "base/unique_file.h"

namespace vellumix {

// A stdio stream for reading fd (owned from here on). For a pipe or socket
// it stops once the job is cancelled: the next read fails with EINTR, so
// the reader sees a read error and the document ends there, and before each
// read it waits for data or the cancellation, so a job whose sender has
// gone quiet still ends. A regular file gets a plain stream: its copy
// cannot stall, and the job looks for a cancellation right after it. Null
// when no stream could be made, and for a directory, which is no document.
UniqueFile open_cancellable_stream(UniqueFd fd);

// For a stream made by open_cancellable_stream for a pipe or socket: reads
// up to size bytes into data as fread would (until size bytes, the end of
// the input or an error, which `failed` reports), but straight from the
// descriptor, so that no byte is copied through the stream's buffer or
// read ahead of what is asked for. False, with nothing read, for any other
// stream.
bool read_cancellable(std::FILE* stream, char* data, std::size_t size, std::size_t& count, bool& failed);

// The descriptor that stream reads: the one under a stream made by
// open_cancellable_stream, or fileno's answer for any other (-1 when the
// stream has none). For copies that bypass the stream: only valid while
// the stream holds no bytes read ahead.
int stream_descriptor(std::FILE* stream);

}  // namespace vellumix
