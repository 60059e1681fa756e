#pragma once

#include <string>

#include "base/unique_fd.h"

namespace vellumix {

// Carries what the conversion's commands write on their standard output
// and error into the job log, one LOG_DEBUG line per line of text, cut as
// the log cuts a message. The commands run on the job's document: their
// output must reach the log only, never the scheduler, which takes status
// lines from the backend's standard error.
class LogRelay {
 public:
  // Makes the pipe; invalid (no pipe) when none could be had: the
  // commands' output then goes to /dev/null. Without a log open the lines
  // are dropped, but a PostScript error is still seen.
  LogRelay();
  LogRelay(const LogRelay&) = delete;
  LogRelay& operator=(const LogRelay&) = delete;

  // The end that the child puts on its standard output and error; -1 when
  // there is no pipe.
  int write_end() const { return write_end_.get(); }
  // In the parent after the fork: only the child writes.
  void close_write_end() { write_end_.reset(); }
  // The end to wait on; -1 when there is nothing to read (any more).
  int read_end() const { return read_end_.get(); }

  // Logs every whole line that can be read now without waiting, up to
  // limit bytes (a writer that never stops cannot hold the caller); at the
  // end of the pipe also the last, unfinished line, and the read end is
  // closed.
  void pump(std::size_t limit = 64 * 1024);
  // Logs an unfinished last line and stops relaying.
  void finish();

  // Ghostscript's report of the PostScript error that stopped it, as in
  // "undefined in foo" (the first one, cut short, printable ASCII only);
  // empty when none came. It quotes the document: for the job's log only.
  const std::string& postscript_error() const { return postscript_error_; }
  // The system error that Ghostscript reported with it ("Last OS error:
  // No space left on device"), the same way; empty when none came.
  const std::string& os_error() const { return os_error_; }

 private:
  void take(const char* data, std::size_t size);
  void flush_line();

  UniqueFd read_end_;
  UniqueFd write_end_;
  std::string line_;
  bool cut_ = false;  // the rest of a too long line is dropped
  std::string postscript_error_;
  std::string os_error_;
};

}  // namespace vellumix
