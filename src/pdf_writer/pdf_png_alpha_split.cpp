#include "pdf_writer/pdf_png_alpha_split.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "pdf_writer/pdf_deflate.h"
#include "pdf_writer/pdf_deflate_thread.h"
#include "pdf_writer/pdf_png_filter.h"

namespace vellumix::printer_app {
namespace {

// On rows filtered as the PNG's encoder chose, the fast compression makes
// a PDF about the PNG's size in a fraction of the default level's time
// (which took most of a job's time).

class Inflater {
 public:
  Inflater() {
    const int rc = inflateInit(&zs_);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    ok_ = rc == Z_OK;
  }
  ~Inflater() {
    if (ok_) inflateEnd(&zs_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ok() const { return ok_; }
  z_stream& stream() { return zs_; }

 private:
  z_stream zs_{};
  bool ok_ = false;
};

// One row's pixels of C colour bytes and S alpha bytes apart; the sizes
// are constants so that the copies are moves, not calls.
template <std::size_t C, std::size_t S>
void split_pixels(const unsigned char* from, std::uint32_t width, unsigned char* color, unsigned char* alpha) {
  for (std::uint32_t x = 0; x < width; ++x, from += C + S, color += C, alpha += S) {
    std::memcpy(color, from, C);
    std::memcpy(alpha, from + C, S);
  }
}

using SplitPixels = void (*)(const unsigned char*, std::uint32_t, unsigned char*, unsigned char*);

SplitPixels pixel_splitter(const PngAlphaLayout& layout) {
  if (layout.depth == 8) return layout.color_channels == 1 ? split_pixels<1, 1> : split_pixels<3, 1>;
  return layout.color_channels == 1 ? split_pixels<2, 2> : split_pixels<6, 2>;
}

}  // namespace

bool split_png_alpha(int idat_fd, std::uint64_t size, const PngAlphaLayout& layout, const std::string& temp_dir,
                     SplitPngAlpha& out, std::string& error) {
  const std::size_t sample = layout.depth / 8;
  const std::size_t color_bytes = layout.color_channels * sample;
  const std::size_t pixel = color_bytes + sample;
  const std::size_t row_bytes = 1 + std::size_t{layout.width} * pixel;
  // A picture that its PNG holds in under an eighth (a screenshot, a logo:
  // flat areas, repeated shapes) is compressed at the standard level, which
  // finds the distant repeats and costs little on such data; the fast
  // compression there made PDFs up to 1.4 times the PNG.
  const bool flat = size < std::uint64_t{layout.height} * row_bytes / 8;
  const auto speed = flat                ? DeflateToFile::Speed::standard
                     : layout.depth == 8 ? DeflateToFile::Speed::fast_runs
                                         : DeflateToFile::Speed::fast;
  // The PNG's filters were chosen for whole pixels; in such a picture the
  // alpha is mostly clear or opaque with soft edges (text, shapes), which
  // those filters turn into two edges each and whose repeats they hide: the
  // mask came out 1.4 times its share of the PNG. Its rows are unfiltered
  // and filtered again on their own; the colour keeps the PNG's filters.
  const std::size_t alpha_bytes = std::size_t{layout.width} * sample;
  std::vector<unsigned char> alpha_above(flat ? alpha_bytes : 0);
  PngRowFilter alpha_filter(sample, flat ? alpha_bytes : 0);
  // Each on a thread of its own, beside the inflating: on a photo the
  // colour's compression took as long as the inflating, one after the other.
  DeflateThread color, alpha;
  if (!out.color_file.open(temp_dir, error) || !color.start(out.color_file, error, speed) ||
      !out.alpha_file.open(temp_dir, error) || !alpha.start(out.alpha_file, error, speed))
    return false;
  Inflater inflater;
  if (!inflater.ok()) {
    error = "cannot start decompressing the PNG image";
    return false;
  }
  z_stream& zs = inflater.stream();
  std::vector<unsigned char> in(256 * 1024), row(row_bytes);
  std::vector<unsigned char> color_row(1 + std::size_t{layout.width} * color_bytes);
  std::vector<unsigned char> alpha_row(1 + alpha_bytes);
  const SplitPixels split = pixel_splitter(layout);
  std::uint64_t offset = 0;
  std::uint32_t rows = 0;
  std::size_t filled = 0;
  bool stream_end = false;
  while (rows < layout.height) {
    if (zs.avail_in == 0 && !stream_end) {
      if (offset >= size) break;
      const std::size_t want = size - offset < in.size() ? static_cast<std::size_t>(size - offset) : in.size();
      const ssize_t got = ::pread(idat_fd, in.data(), want, static_cast<off_t>(offset));
      if (got <= 0) {
        error = std::string("cannot read the PNG image data: ") + (got < 0 ? std::strerror(errno) : "end of file");
        return false;
      }
      offset += static_cast<std::uint64_t>(got);
      zs.next_in = in.data();
      zs.avail_in = static_cast<uInt>(got);
    }
    zs.next_out = row.data() + filled;
    zs.avail_out = static_cast<uInt>(row_bytes - filled);
    if (!stream_end) {
      const int rc = inflate(&zs, Z_NO_FLUSH);
      if (rc == Z_MEM_ERROR) throw std::bad_alloc();
      // Z_BUF_ERROR: the input read so far is used up.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        error = "damaged PNG file: its image data does not decompress";
        return false;
      }
      stream_end = rc == Z_STREAM_END;
    }
    filled = row_bytes - zs.avail_out;
    if (filled < row_bytes) {
      if (stream_end) break;
      continue;
    }
    filled = 0;
    if (row[0] > 4) {
      error = "damaged PNG file: an unknown row filter";
      return false;
    }
    color_row[0] = alpha_row[0] = row[0];
    split(row.data() + 1, layout.width, color_row.data() + 1, alpha_row.data() + 1);
    if (!color.write(color_row.data(), color_row.size())) return color.finish(out.color, error);
    std::span<const unsigned char> alpha_out(alpha_row);
    if (flat) {
      unfilter_png_row(row[0], alpha_row.data() + 1, alpha_above.data(), sample, alpha_bytes);
      std::memcpy(alpha_above.data(), alpha_row.data() + 1, alpha_bytes);
      alpha_out = alpha_filter.filter(alpha_row.data() + 1);
    }
    if (!alpha.write(alpha_out.data(), alpha_out.size())) return alpha.finish(out.alpha, error);
    ++rows;
  }
  if (rows < layout.height) {
    error = "damaged PNG file: its image data ends early";
    return false;
  }
  return color.finish(out.color, error) && alpha.finish(out.alpha, error);
}

}  // namespace vellumix::printer_app
