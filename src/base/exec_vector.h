#pragma once

#include <string>
#include <vector>

namespace vellumix {

// The argument or environment vector that execve takes for texts: one
// pointer per text and a null pointer at the end. The texts must outlive
// it; execve does not write through the pointers.
inline std::vector<char*> exec_vector(const std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (const std::string& text : texts) result.push_back(const_cast<char*>(text.c_str()));
  result.push_back(nullptr);
  return result;
}

}  // namespace vellumix
