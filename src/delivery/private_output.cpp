/*
 * Puts a process tag behind a fixed prefix to name a private output file, and reads the tag back
 * from such a name.
 */
#include "delivery/private_output.h"

#include <cstring>

namespace vellumix {
namespace {

constexpr char kPrefix[] = ".#vellumix-";

}  // namespace

std::string private_output_name(const ProcessTag& tag) { return kPrefix + tag_text(tag); }

std::optional<ProcessTag> private_output_tag(const char* name) {
  // The minus 1 leaves out the terminating zero.
  if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return std::nullopt;
  return read_tag(name + sizeof kPrefix - 1);
}

PrivateOutput PrivateOutput::create(int dir_fd) {
  return PrivateOutput(AtomicFile::create(dir_fd, private_output_name(own_process_tag())));
}

}  // namespace vellumix
