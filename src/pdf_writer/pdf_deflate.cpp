/*
 * Runs zlib's streaming deflate and appends its output to a temporary file through one fixed
 * buffer. start opens the stream and notes where the file ends, write feeds it, and finish drains
 * it and reports the range. Nothing else may append to that file in between, as the range is taken
 * to be one block.
 */
#include "pdf_writer/pdf_deflate.h"

#include <algorithm>
#include <limits>
#include <new>

namespace vellumix::printer_app {

namespace {
constexpr std::size_t kOutChunk = 64 * 1024;
}

DeflateToFile::~DeflateToFile() {
  if (active_) deflateEnd(&zs_);
}

bool DeflateToFile::start(PdfTempFile& file, std::string& error, Speed speed) {
  if (active_) deflateEnd(&zs_);
  active_ = false;
  zs_ = z_stream{};
  const int level = speed == Speed::standard ? Z_DEFAULT_COMPRESSION : Z_BEST_SPEED;
  // Window bits of 15 give the zlib header and checksum that FlateDecode data carries.
  int rc = deflateInit2(&zs_, level, Z_DEFLATED, 15, 8, speed == Speed::fast_runs ? Z_RLE : Z_DEFAULT_STRATEGY);
  if (rc == Z_MEM_ERROR) throw std::bad_alloc();
  if (rc != Z_OK) {
    error = "cannot start compressing";
    return false;
  }
  active_ = true;
  file_ = &file;
  start_ = file.size();
  out_.resize(kOutChunk);
  return true;
}

bool DeflateToFile::run(int flush, std::string& error) {
  for (;;) {
    zs_.next_out = out_.data();
    zs_.avail_out = static_cast<uInt>(out_.size());
    int rc = deflate(&zs_, flush);
    if (rc == Z_STREAM_ERROR) {
      error = "compressing failed";
      return false;
    }
    std::size_t produced = out_.size() - zs_.avail_out;
    if (produced > 0 && !file_->append(out_.data(), produced, error)) return false;
    // A buffer left partly empty means deflate has used up its input; a full one may hide more
    // output. Finishing has to go on until zlib reports the stream's end.
    if (flush == Z_FINISH ? rc == Z_STREAM_END : zs_.avail_out != 0) return true;
  }
}

bool DeflateToFile::write(const unsigned char* data, std::size_t size, std::string& error) {
  while (size > 0) {
    // avail_in is a uInt, so a larger size_t is fed in several rounds.
    std::size_t piece = std::min<std::size_t>(size, std::numeric_limits<uInt>::max());
    zs_.next_in = const_cast<unsigned char*>(data);
    zs_.avail_in = static_cast<uInt>(piece);
    if (!run(Z_NO_FLUSH, error)) return false;
    data += piece;
    size -= piece;
  }
  return true;
}

bool DeflateToFile::finish(FileRange& range, std::string& error) {
  zs_.next_in = nullptr;
  zs_.avail_in = 0;
  if (!run(Z_FINISH, error)) return false;
  deflateEnd(&zs_);
  active_ = false;
  range = {start_, file_->size() - start_};
  return true;
}

}  // namespace vellumix::printer_app
