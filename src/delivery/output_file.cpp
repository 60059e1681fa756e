/*
 * Splits a path at its last slash: "/a/b.pdf" gives "/a" and "b.pdf", a bare "b.pdf" gives ".".
 */
#include "delivery/output_file.h"

namespace vellumix {

OutputPlace output_place(const std::string& output_file) {
  const std::size_t slash = output_file.rfind('/');
  if (slash == std::string::npos) return {".", output_file};
  // For "/b.pdf" the part before the slash is empty, so the root is named explicitly.
  return {slash == 0 ? std::string("/") : output_file.substr(0, slash), output_file.substr(slash + 1)};
}

}  // namespace vellumix
