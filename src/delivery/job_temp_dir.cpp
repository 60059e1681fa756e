#include "delivery/job_temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "support/directory_fd.h"
#include "support/directory_tree.h"
#include "support/process_tag.h"

namespace vellumix {

JobTempDir JobTempDir::create(const std::string& base) {
  JobTempDir made;
  made.parent_ = open_directory(base.c_str());
  if (!made.parent_) return made;
  // Every allocation before the directory exists, so that none can fail
  // between making it and knowing to remove it.
  std::string name = kTempDirPrefix + tag_text(own_process_tag());
  made.path_ = (base == "/" ? "" : base) + "/" + name;
  if (::mkdirat(made.parent_.get(), name.c_str(), 0700) != 0) {
    made.path_.clear();
    return made;
  }
  // Only what this job made is ever removed as its own.
  made.name_ = std::move(name);
  made.dir_ = open_directory_at(made.parent_.get(), made.name_.c_str());
  return made;
}

std::uint64_t JobTempDir::bytes() const { return dir_ ? tree_bytes(dir_.get()) : 0; }

void JobTempDir::remove() {
  if (!parent_ || name_.empty()) return;
  dir_.reset();
  remove_tree_at(parent_.get(), name_.c_str());
  name_.clear();
}

}  // namespace vellumix
