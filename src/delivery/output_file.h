#pragma once

#include <string>

namespace vellumix {

// The output file's directory and its name there. The title holds no "/",
// so the name is what follows the last one.
struct OutputPlace {
  std::string directory;
  std::string name;
};
OutputPlace output_place(const std::string& output_file);

}  // namespace vellumix
