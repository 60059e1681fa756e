/*
 * Decodes a stream in up to two passes: zlib inflation in 64 KiB chunks, then removal of the
 * per-row PNG filters when the dictionary names a predictor. The dictionary's filter and
 * parameters are checked before anything is inflated. The limit applies while output grows, with
 * extra room for the filter bytes that the second pass strips, and again to the final result. No
 * state is kept between calls, and after a failure out may hold partial data.
 */
#include "pdf_reader/pdf_flate.h"

#include <zlib.h>

#include <cstdlib>

namespace vellumix::pdf {
namespace {

bool inflate_data(std::string_view data, std::size_t limit, std::string& out) {
  z_stream z{};
  if (::inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  out.clear();
  int result = Z_OK;
  char chunk[65536];
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    result = ::inflate(&z, Z_NO_FLUSH);
    const std::size_t made = sizeof chunk - z.avail_out;
    // Tested before appending, so out never grows past limit however strongly the data is
    // compressed. Z_MEM_ERROR serves here only as a value other than Z_STREAM_END, and break
    // rather than return lets inflateEnd release zlib's state.
    if (out.size() + made > limit) {
      result = Z_MEM_ERROR;
      break;
    }
    out.append(chunk, made);
    if (result == Z_BUF_ERROR && z.avail_in == 0) result = Z_STREAM_END;  // a stream without its end: as writers leave it
  }
  ::inflateEnd(&z);
  return result == Z_STREAM_END;
}

// Picks the neighbour closest to a + b - c. Ties go to a, then b, and that order must match the
// encoder's: a=10, b=20, c=15 gives distances 5, 5, 0, so c is returned.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes the PNG filters of rows of columns bytes (one byte a sample, one
// sample a pixel: what cross-reference streams use).
bool unpredict_png(std::string& data, std::size_t columns) {
  if (columns == 0) return false;
  const std::size_t stride = columns + 1;
  if (data.size() % stride != 0) return false;
  std::string out;
  out.reserve(data.size() / stride * columns);
  std::string previous(columns, '\0');
  for (std::size_t row = 0; row < data.size(); row += stride) {
    const auto type = static_cast<unsigned char>(data[row]);
    std::string line = data.substr(row + 1, columns);
    for (std::size_t i = 0; i < columns; ++i) {
      // line is decoded in place, so the byte to the left is already final, while previous is the
      // decoded row above, zeros for the first row.
      const int left = i > 0 ? static_cast<unsigned char>(line[i - 1]) : 0;
      const int up = static_cast<unsigned char>(previous[i]);
      const int corner = i > 0 ? static_cast<unsigned char>(previous[i - 1]) : 0;
      int add = 0;
      switch (type) {
        case 0: break;
        case 1: add = left; break;
        case 2: add = up; break;
        case 3: add = (left + up) / 2; break;
        case 4: add = paeth(left, up, corner); break;
        default: return false;
      }
      // The sum wraps modulo 256: 250 plus 10 is stored as 4.
      line[i] = static_cast<char>(static_cast<unsigned char>(line[i]) + add);
    }
    out += line;
    previous = std::move(line);
  }
  data = std::move(out);
  return true;
}

const Object* only_filter(const Object* filter) {
  if (filter != nullptr && filter->is(Object::Kind::Array)) return filter->items.size() == 1 ? &filter->items[0] : nullptr;
  return filter;
}

}  // namespace

bool decode_stream(const Object& dict, std::string_view data, std::size_t limit, std::string& out) {
  const Object* filter = dict.get("Filter");
  if (filter == nullptr || (filter->is(Object::Kind::Array) && filter->items.empty())) {
    if (data.size() > limit) return false;
    out.assign(data);
    return true;
  }
  filter = only_filter(filter);
  if (filter == nullptr || !filter->is_name("FlateDecode")) return false;
  const Object* parms = dict.get("DecodeParms");
  if (parms != nullptr && parms->is(Object::Kind::Array)) parms = parms->items.size() == 1 ? &parms->items[0] : nullptr;
  std::int64_t predictor = 1;
  std::int64_t columns = 1;
  if (parms != nullptr && parms->is(Object::Kind::Dictionary)) {
    if (const Object* p = parms->get("Predictor"); p != nullptr && p->is(Object::Kind::Integer)) predictor = p->integer;
    if (const Object* c = parms->get("Columns"); c != nullptr && c->is(Object::Kind::Integer)) columns = c->integer;
    for (const char* key : {"Colors", "BitsPerComponent"}) {
      const Object* v = parms->get(key);
      const std::int64_t one_byte = std::string_view(key) == "Colors" ? 1 : 8;
      if (v != nullptr && (!v->is(Object::Kind::Integer) || v->integer != one_byte)) return false;
    }
  }
  // Any value from 10 to 15 means PNG filtering; the type byte of each row then picks the filter.
  // The lower bound on columns also keeps the division below from dividing by zero.
  if (predictor != 1 && (predictor < 10 || predictor > 15 || columns < 1 || columns > 4096)) return false;
  // The PNG filter bytes come on top of the rows.
  const std::size_t room = predictor == 1 ? limit : limit + limit / static_cast<std::size_t>(columns) + 1;
  // With limit 100 and 4 columns, room is 126, enough for 25 rows of 5 bytes.
  if (!inflate_data(data, room, out)) return false;
  if (predictor != 1 && !unpredict_png(out, static_cast<std::size_t>(columns))) return false;
  return out.size() <= limit;
}

}  // namespace vellumix::pdf
