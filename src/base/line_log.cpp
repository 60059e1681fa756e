/*
 * Keeps a file of lines and an append descriptor on it. open reads the whole lines and, if the end
 * is cut short, goes through rewrite; both finish in reopen, which append depends on. lines_
 * follows what the file holds and changes only after a write has succeeded.
 */
#include "base/line_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/atomic_file.h"
#include "base/file_text.h"
#include "base/text_lines.h"

namespace vellumix {

bool LineLog::open(const std::string& path, std::vector<std::string>& lines, std::string& error) {
  path_ = path;
  lines.clear();
  std::string data;
  {
    const UniqueFd in(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in && errno != ENOENT) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    if (in) {
      if (const int read_error = read_to_end(in.get(), data); read_error != 0) {
        error = "cannot read " + path + ": " + std::strerror(read_error);
        return false;
      }
    }
  }
  TextLines text(data);
  for (std::string_view line; text.next(line);) {
    if (!text.whole()) break;
    lines.emplace_back(line);
  }
  // From "a\nb\nc" the lines a and b were kept, and the file becomes "a\nb\n".
  if (!data.empty() && data.back() != '\n') return rewrite(lines, error);
  lines_ = lines.size();
  return reopen(error);
}

bool LineLog::append(std::string_view line, std::string& error) {
  if (!file_) {
    error = path_ + " is not open";
    return false;
  }
  std::string whole(line);
  whole += '\n';
  // O_APPEND already writes at the end; the seek only learns the length to cut back to. If 7 bytes
  // of a line reach a file of 120 before the disk is full, it returns to 120. This holds only
  // while nobody else appends.
  const off_t before = ::lseek(file_.get(), 0, SEEK_END);
  if (!write_all(file_.get(), whole.data(), whole.size()) || ::fdatasync(file_.get()) != 0) {
    // The message is made before ftruncate, which may change errno.
    error = "cannot write to " + path_ + ": " + std::strerror(errno);
    if (before >= 0) (void)!::ftruncate(file_.get(), before);
    return false;
  }
  ++lines_;
  return true;
}

bool LineLog::rewrite(const std::vector<std::string>& lines, std::string& error) {
  std::string data;
  for (const std::string& line : lines) data += line + "\n";
  file_.reset();
  if (const int write_error = replace_file(path_, data); write_error != 0) {
    error = "cannot rewrite " + path_ + ": " + std::strerror(write_error);
    // The older file stays: so do its lines, for what is appended next.
    reopen(error);
    return false;
  }
  lines_ = lines.size();
  return reopen(error);
}

bool LineLog::reopen(std::string& error) {
  file_.reset(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file_) return true;
  // After a failed rewrite its message is already in error and must not be replaced by this one.
  if (error.empty()) error = "cannot open " + path_ + ": " + std::strerror(errno);
  return false;
}

}  // namespace vellumix
