#pragma once

#include <zlib.h>

#include <cstddef>
#include <string>
#include <vector>

#include "pdf_writer/pdf_temp_file.h"

namespace vellumix::printer_app {

// Compresses data piece by piece, as a FlateDecode stream holds it, onto
// the end of a temporary file.
class DeflateToFile {
 public:
  DeflateToFile() = default;
  ~DeflateToFile();
  DeflateToFile(const DeflateToFile&) = delete;
  DeflateToFile& operator=(const DeflateToFile&) = delete;

  enum class Speed {
    standard,  // zlib's default level
    fast,      // its fastest level
    // Its fastest level with run-length matches only, for 8-bit PNG rows
    // filtered against their neighbours (runs of equal differences): both
    // faster and smaller than the fastest level's default there. 16-bit
    // rows repeat in pairs of bytes, which it does not find.
    fast_runs,
  };
  bool start(PdfTempFile& file, std::string& error, Speed speed = Speed::standard);
  bool write(const unsigned char* data, std::size_t size, std::string& error);
  // Where the compressed data went.
  bool finish(FileRange& range, std::string& error);

 private:
  bool run(int flush, std::string& error);

  PdfTempFile* file_ = nullptr;
  z_stream zs_{};
  bool active_ = false;
  std::uint64_t start_ = 0;
  std::vector<unsigned char> out_;
};

}  // namespace vellumix::printer_app
