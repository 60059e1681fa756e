/*
 * Filters decoded rows the way PNG does, and undoes such filters. One direction builds a candidate
 * per filter type, scores them and returns the cheapest, keeping the raw row for the next call;
 * the other restores a row in place from the unfiltered row above it. Both use the same predictor
 * and arithmetic modulo 256, so one reverses the other.
 */
#include "pdf_writer/pdf_png_filter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vellumix::printer_app {
namespace {

enum : unsigned char { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Picks the neighbour nearest to left + up - up_left. For 100, 50 and 60 the estimate is 90, the
// distances are 10, 40 and 30, and left wins. Ties go to left, then up; decoders use the same
// order, so another one would corrupt pixels.
inline unsigned char paeth(int left, int up, int up_left) {
  const int p = left + up - up_left;
  const int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - up_left);
  if (pa <= pb && pa <= pc) return static_cast<unsigned char>(left);
  return static_cast<unsigned char>(pb <= pc ? up : up_left);
}

// libpng's measure of how well a filtered row will compress: bytes read
// as signed, summed by size.
inline std::uint64_t cost(const unsigned char* data, std::size_t size) {
  std::uint64_t sum = 0;
  // A byte of 255 counts as 1 and 200 as 56, since small negative differences wrap around.
  for (std::size_t i = 0; i < size; ++i) sum += static_cast<unsigned>(std::abs(static_cast<signed char>(data[i])));
  return sum;
}

}  // namespace

PngRowFilter::PngRowFilter(std::size_t pixel_bytes, std::size_t row_bytes)
    : pixel_bytes_(pixel_bytes == 0 ? 1 : pixel_bytes), row_bytes_(row_bytes), previous_(row_bytes, 0) {
  // The type bytes are set once here; filter() writes only behind them.
  for (unsigned char type = kNone; type <= kPaeth; ++type) {
    out_[type].resize(row_bytes + 1);
    out_[type][0] = type;
  }
}

std::span<const unsigned char> PngRowFilter::filter(const unsigned char* row) {
  const unsigned char* up = previous_.data();
  const std::size_t bpp = pixel_bytes_;
  unsigned char* none = out_[kNone].data() + 1;
  unsigned char* sub = out_[kSub].data() + 1;
  unsigned char* upf = out_[kUp].data() + 1;
  unsigned char* average = out_[kAverage].data() + 1;
  unsigned char* pa = out_[kPaeth].data() + 1;
  std::memcpy(none, row, row_bytes_);
  for (std::size_t i = 0; i < row_bytes_; ++i) {
    // Predictions use raw neighbours, because a decoder has restored them by then. Under Sub, 3
    // after 250 gives 9, and 9 + 250 wraps back to 3.
    const int left = i >= bpp ? row[i - bpp] : 0;
    const int above = up[i];
    const int above_left = i >= bpp ? up[i - bpp] : 0;
    sub[i] = static_cast<unsigned char>(row[i] - left);
    upf[i] = static_cast<unsigned char>(row[i] - above);
    average[i] = static_cast<unsigned char>(row[i] - ((left + above) >> 1));
    pa[i] = static_cast<unsigned char>(row[i] - paeth(left, above, above_left));
  }
  unsigned char best = kNone;
  std::uint64_t best_cost = cost(none, row_bytes_);
  for (unsigned char type = kSub; type <= kPaeth; ++type) {
    const std::uint64_t c = cost(out_[type].data() + 1, row_bytes_);
    // A tie keeps the lower type, so an all-zero row stays unfiltered.
    if (c < best_cost) {
      best = type;
      best_cost = c;
    }
  }
  // This must follow the loop above, where up still reads the previous row.
  std::memcpy(previous_.data(), row, row_bytes_);
  return {out_[best].data(), row_bytes_ + 1};
}

bool unfilter_png_row(unsigned char type, unsigned char* row, const unsigned char* above, std::size_t pixel_bytes,
                      std::size_t row_bytes) {
  const std::size_t bpp = pixel_bytes == 0 ? 1 : pixel_bytes;
  const std::size_t first = bpp < row_bytes ? bpp : row_bytes;  // pixels with nothing to their left
  switch (type) {
    case kNone: return true;
    case kSub:
      // Going left to right, row[i - bpp] is already restored when it is read; the first pixel has
      // no left neighbour and stays as it is.
      for (std::size_t i = bpp; i < row_bytes; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - bpp]);
      return true;
    case kUp:
      for (std::size_t i = 0; i < row_bytes; ++i) row[i] = static_cast<unsigned char>(row[i] + above[i]);
      return true;
    case kAverage:
      for (std::size_t i = 0; i < first; ++i) row[i] = static_cast<unsigned char>(row[i] + (above[i] >> 1));
      for (std::size_t i = first; i < row_bytes; ++i)
        row[i] = static_cast<unsigned char>(row[i] + ((row[i - bpp] + above[i]) >> 1));
      return true;
    case kPaeth:
      // With left and upper left zero, Paeth predicts the byte above.
      for (std::size_t i = 0; i < first; ++i) row[i] = static_cast<unsigned char>(row[i] + above[i]);
      for (std::size_t i = first; i < row_bytes; ++i)
        row[i] = static_cast<unsigned char>(row[i] + paeth(row[i - bpp], above[i], above[i - bpp]));
      return true;
    default: return false;
  }
}

}  // namespace vellumix::printer_app
