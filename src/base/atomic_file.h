#pragma once

// A file that takes its final name in one step, whole or not at all: it is
// written beside that name (the rename stays on one file system) under no
// name, or under a private one made with O_EXCL|O_NOFOLLOW so that nothing
// planted there is followed, then flushed and renamed through the
// directory's descriptor, and the directory flushed.
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace vellumix {

class AtomicFile {
 public:
  // unnamed_first: O_TMPFILE where the file system and /proc allow it, else
  // the private name. named: always the private name, for a writer that
  // must open the file again by its path.
  enum class Form { unnamed_first, named };

  AtomicFile() = default;
  AtomicFile(AtomicFile&&) = default;
  AtomicFile& operator=(AtomicFile&&) = default;
  // A writer that ends on the way leaves no private name.
  ~AtomicFile() { discard(); }

  // Makes the file, mode 0600, in the directory dir_fd (a path descriptor
  // will do), with the caller's identity. Invalid (errno set) when it
  // could not be made.
  static AtomicFile create(int dir_fd, std::string private_name, Form form = Form::unnamed_first);

  explicit operator bool() const { return static_cast<bool>(file_); }
  int fd() const { return file_.get(); }
  // The private name; meaningful once named() is true.
  const std::string& name() const { return name_; }
  // True while the file has its private name in the directory.
  bool named() const { return named_; }
  bool unnamed_kind() const { return unnamed_; }

  // Gives the file final_name in its directory, replacing an older file of
  // that name: fsync of the file, a private name for an unnamed one
  // (through /proc/self/fd, which an account may use where AT_EMPTY_PATH
  // needs a capability), renameat, fsync of the directory. Allocates
  // nothing, for a child that publishes when memory has run out. 0 on
  // success, else the errno of the step that failed; the file then keeps
  // its private name, if it had one, for discard(). flushed: the caller
  // has flushed the file since its last change (one flush is enough).
  int publish(const char* final_name, bool flushed = false);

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

// Replaces the file at path with data, whole, through an AtomicFile whose
// private name is path's last part + ".new" (one left by a writer that was
// killed is removed first: the callers serialize their writes of a path).
// 0 on success, else the errno of the step that failed; the older file
// then stays as it was.
int replace_file(const std::string& path, std::string_view data);

}  // namespace vellumix
