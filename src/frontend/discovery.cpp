#include "frontend/discovery.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "config/paths.h"

namespace vellumix {
namespace {

constexpr char kDeviceId[] =
    "MFG:Generic;MDL:VELLUMIX Printer;DES:Generic VELLUMIX Printer;CLS:PRINTER;CMD:PDF,POSTSCRIPT;";

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

int list_devices() {
  std::printf("file %s \"Virtual PDF Printer\" \"VELLUMIX\" \"%s\"\n", kUriPrefix, kDeviceId);

  std::unique_ptr<DIR, DirCloser> dir(::opendir(kConfigDir));
  if (dir) {
    constexpr std::size_t kPrefixLen = sizeof kConfigPrefix - 1;
    constexpr std::size_t kSuffixLen = sizeof kConfigSuffix - 1;
    char printer[kTextBufferSize];
    while (const dirent* entry = ::readdir(dir.get())) {
      const char* name = entry->d_name;
      const std::size_t n = std::strlen(name);
      if (std::strncmp(name, kConfigPrefix, kPrefixLen) != 0) continue;
      if (n <= kPrefixLen + kSuffixLen) continue;
      if (std::strcmp(name + n - kSuffixLen, kConfigSuffix) != 0) continue;
      std::snprintf(printer, sizeof printer, "%.*s", static_cast<int>(n - kPrefixLen - kSuffixLen),
                    name + kPrefixLen);
      std::printf("file %s%s \"Virtual %s Printer\" \"VELLUMIX\" \"%s\"\n", kUriPrefix, printer, printer,
                  kDeviceId);
    }
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace vellumix
