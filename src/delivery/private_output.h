#pragma once

#include <optional>
#include <string>
#include <utility>

#include "base/atomic_file.h"
#include "base/process_tag.h"

namespace vellumix {

// The file a conversion writes before it has earned the output's name. It
// lives in the output directory under no name, or under a private one that
// no job's file name can be: titles hold no "#".
class PrivateOutput : public AtomicFile {
 public:
  PrivateOutput() = default;

  // Makes the file in the directory dir_fd (a path descriptor will do),
  // with the caller's identity, named private_output_name() if it needs a
  // name. Invalid (errno set) when it could not be made.
  static PrivateOutput create(int dir_fd);

 private:
  explicit PrivateOutput(AtomicFile file) : AtomicFile(std::move(file)) {}
};

// ".#vellumix-<pid>-<start>": the private name of this backend's output.
std::string private_output_name(const ProcessTag& tag);

// The tag a private output name carries; nothing for any other name.
std::optional<ProcessTag> private_output_tag(const char* name);

}  // namespace vellumix
