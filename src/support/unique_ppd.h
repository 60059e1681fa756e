#pragma once

// The PPD interface is deprecated in libcups 2.x: a file that includes this
// header silences the warning itself, before the include.
#include <cups/ppd.h>

#include <memory>

namespace vellumix {

struct PpdCloser {
  void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};

// Owns one PPD file that ppdOpenFile opened.
using UniquePpd = std::unique_ptr<ppd_file_t, PpdCloser>;

}  // namespace vellumix
