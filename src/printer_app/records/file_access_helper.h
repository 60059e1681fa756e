#pragma once

// Reads and removes the PDFs of an account with that account's identity,
// never root's: each call forks a helper process that drops to the
// account and opens the file's directory, then the file in it through
// that directory's descriptor without following a link. The file must be
// the regular file the record names (device and inode) and the account's.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/account.h"
#include "base/unique_fd.h"

namespace vellumix::printer_app {

// A PDF as a record names it.
struct FileRef {
  std::string path;  // absolute
  dev_t device = 0;
  ino_t inode = 0;
  long long birth_ns = 0;  // 0: not known, not compared
};

enum class FileState { present, gone, unknown };

struct FileStatus {
  FileState state = FileState::unknown;
  off_t size = 0;
};

// Whether each file is still there as it was published; unknown for all
// when no helper could run.
std::vector<FileStatus> check_files(const AccountIds& account, const std::vector<FileRef>& files);

// The file open for reading, a regular file that begins as a PDF does;
// invalid when it is gone, replaced or not the account's (error says so).
UniqueFd open_account_pdf(const AccountIds& account, const FileRef& file, std::string& error);

enum class RemoveResult { removed, gone, failed };
// Removes the file while it still is the one published.
RemoveResult remove_account_pdf(const AccountIds& account, const FileRef& file, std::string& error);

}  // namespace vellumix::printer_app
