/*
 * Writes the device list to standard output: a fixed line for the default device, then one line
 * per matching configuration file name. The files themselves are not opened; the printer name is
 * cut out of the entry's name. The lines pass through LineBuffer into stdio, and a directory that
 * cannot be opened leaves just the default line.
 */
#include "frontend/discovery.h"

#include <dirent.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "backend_interface/device_uri.h"
#include "config/paths.h"
#include "config/root_dir.h"

namespace vellumix {
namespace {

constexpr char kDeviceId[] =
    "MFG:Generic;MDL:VELLUMIX Printer;DES:Generic VELLUMIX Printer;CLS:PRINTER;CMD:PDF,POSTSCRIPT;";

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The device lines, gathered so that stdio gets them in large pieces
// rather than formatting three fields of each line on its own.
class LineBuffer {
 public:
  ~LineBuffer() { flush(); }
  void append(std::string_view text) {
    // The length is not tested again after the flush, so a piece must fit the empty buffer of
    // 65536 bytes.
    if (text.size() > sizeof data_ - used_) flush();
    std::memcpy(data_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  void flush() {
    std::fwrite(data_, 1, used_, stdout);
    used_ = 0;
  }

 private:
  char data_[64 * 1024];
  std::size_t used_ = 0;
};

}  // namespace

int list_devices() {
  std::printf("file %s \"Virtual PDF Printer\" \"VELLUMIX\" \"%s\"\n", kDeviceUriPrefix, kDeviceId);

  std::unique_ptr<DIR, DirCloser> dir(::opendir(config_dir()));
  if (dir) {
    constexpr std::size_t kPrefixLen = sizeof kConfigPrefix - 1;
    constexpr std::size_t kSuffixLen = sizeof kConfigSuffix - 1;
    constexpr std::string_view kDeviceIdText = kDeviceId;
    LineBuffer lines;
    while (const dirent* entry = ::readdir(dir.get())) {
      const char* name = entry->d_name;
      const std::size_t n = std::strlen(name);
      if (std::strncmp(name, kConfigPrefix, kPrefixLen) != 0) continue;
      // A name made of prefix and suffix alone holds no printer name. The test also keeps the
      // subtractions below from wrapping: "vellumix-lab.conf" has 17 characters, less 9 and 5
      // leaves the 3 of "lab".
      if (n <= kPrefixLen + kSuffixLen) continue;
      if (std::strcmp(name + n - kSuffixLen, kConfigSuffix) != 0) continue;
      // The printer name, cut to what a text buffer holds.
      const std::string_view printer(name + kPrefixLen, std::min(n - kPrefixLen - kSuffixLen, kMaxText));
      lines.append("file ");
      lines.append(kDeviceUriPrefix);
      lines.append(printer);
      lines.append(" \"Virtual ");
      lines.append(printer);
      lines.append(" Printer\" \"VELLUMIX\" \"");
      lines.append(kDeviceIdText);
      lines.append("\"\n");
    }
  }
  // The line buffer's destructor has already handed its rest to stdio, so this sends everything.
  std::fflush(stdout);
  return 0;
}

}  // namespace vellumix
