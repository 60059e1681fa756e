#include "delivery/job_temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/directory_fd.h"
#include "base/directory_tree.h"
#include "base/random_text.h"

namespace vellumix {
namespace {

// 128 bits: no other account guesses them, and a name taken by chance is
// as good as never met.
constexpr std::size_t kRandomBytes = 16;
constexpr std::size_t kRandomDigits = 2 * kRandomBytes;
// Names that meet again and again are no chance (a broken random source):
// more tries would not mend that, so the job fails with EEXIST.
constexpr int kNameTries = 8;

bool is_random_part(const char* text) {
  return std::strlen(text) == kRandomDigits &&
         std::all_of(text, text + kRandomDigits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

JobTempDir JobTempDir::create(const std::string& base) {
  JobTempDir made;
  made.parent_ = open_directory(base.c_str());
  if (!made.parent_) return made;
  const std::string tag = kTempDirPrefix + tag_text(own_process_tag()) + "-";
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    const std::optional<std::string> random = random_hex(kRandomBytes);
    if (!random) break;
    // Every allocation before the directory exists, so that none can fail
    // between making it and knowing to remove it.
    std::string name = tag + *random;
    made.path_ = (base == "/" ? "" : base) + "/" + name;
    if (::mkdirat(made.parent_.get(), name.c_str(), 0700) == 0) {
      // Only what this job made is ever removed as its own.
      made.name_ = std::move(name);
      made.dir_ = open_directory_at(made.parent_.get(), made.name_.c_str());
      return made;
    }
    if (errno != EEXIST) break;
  }
  made.path_.clear();
  return made;
}

std::optional<ProcessTag> temp_dir_tag(const char* name) {
  if (std::strncmp(name, kTempDirPrefix, sizeof kTempDirPrefix - 1) != 0) return std::nullopt;
  const char* tag = name + sizeof kTempDirPrefix - 1;
  if (std::optional<ProcessTag> older = read_tag(tag)) return older;
  const std::size_t length = std::strlen(tag);
  if (length < kRandomDigits + 1 || tag[length - kRandomDigits - 1] != '-' ||
      !is_random_part(tag + length - kRandomDigits)) {
    return std::nullopt;
  }
  return read_tag(std::string(tag, length - kRandomDigits - 1).c_str());
}

std::uint64_t JobTempDir::bytes() const { return dir_ ? tree_bytes(dir_.get()) : 0; }

void JobTempDir::remove() {
  if (!parent_ || name_.empty()) return;
  dir_.reset();
  remove_tree_at(parent_.get(), name_.c_str());
  name_.clear();
}

}  // namespace vellumix
