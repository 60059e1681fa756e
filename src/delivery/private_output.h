#pragma once

#include <string>

#include "base/process_tag.h"
#include "base/unique_fd.h"

namespace vellumix {

// The file a conversion writes before it has earned the output's name. It
// lives in the output directory (so that the final rename stays on one file
// system) under no name, or under a private one that no job's file name
// can be: titles hold no "#".
class PrivateOutput {
 public:
  PrivateOutput() = default;
  PrivateOutput(PrivateOutput&&) = default;
  PrivateOutput& operator=(PrivateOutput&&) = default;
  // A job that ends on the way (out of memory) leaves no private name.
  ~PrivateOutput() { discard(); }

  // Makes the file in the directory dir_fd (a path descriptor will do),
  // with the caller's identity: unnamed (O_TMPFILE) where the file system
  // allows it, else under private_output_name() with O_EXCL|O_NOFOLLOW.
  // Invalid (errno set) when neither worked.
  static PrivateOutput create(int dir_fd);

  explicit operator bool() const { return static_cast<bool>(file_); }
  int fd() const { return file_.get(); }
  // The private name; meaningful once named() is true.
  const std::string& name() const { return name_; }
  // True while the file has its private name in the directory.
  bool named() const { return named_; }
  bool unnamed_kind() const { return unnamed_; }

  // Gives the file its final name in its directory in one step, replacing an
  // older file of that name: fsync of the file, a private name for an
  // unnamed one (through /proc/self/fd, which the account may use where
  // AT_EMPTY_PATH needs a capability), renameat, fsync of the directory.
  // 0 on success, else the errno of the step that failed; the file then
  // keeps its private name, if it had one, for discard().
  int publish(const char* final_name);

  // Removes the private name, if it names this very file (a child process
  // that shared the file may have given it the name).
  void discard();

 private:
  UniqueFd dir_;  // where it was made
  UniqueFd file_;
  std::string name_;
  bool named_ = false;
  bool unnamed_ = false;
};

// ".#vellumix-<pid>-<start>": the private name of this backend's output.
std::string private_output_name(const ProcessTag& tag);

// The tag a private output name carries; nothing for any other name.
std::optional<ProcessTag> private_output_tag(const char* name);

}  // namespace vellumix
