/*
 * Finds and parses single objects of a PDF through its cross-reference data, without loading the
 * whole file. Opening starts from the last "startxref" and walks the chain of sections from newest
 * to oldest, noting where the entries of each lie. A fetch then looks the number up in those
 * sections and parses the object either at its file offset or inside a decoded object stream. All
 * reads draw on one budget set at opening, so a file that makes the reader repeat work ends in an
 * error. The first error text is kept, and failures are passed up as false or null.
 */
#include "pdf_reader/pdf_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>

#include "pdf_reader/pdf_flate.h"

namespace vellumix::pdf {
namespace {

// Where a writer puts "startxref" and "%%EOF": within the last 1024 bytes.
constexpr std::size_t kTail = 1024;
// No dictionary of the structure is larger; a page's with its resources
// written in is far smaller.
constexpr std::size_t kMaxObjectBytes = 4 << 20;
// The decoded cross-reference streams and one object stream together.
constexpr std::size_t kMaxStreamBytes = 64 << 20;
// Objects of one stream are often fetched one after another, so a few decoded streams are kept to
// avoid decoding them again.
constexpr std::size_t kKeptStreams = 4;
constexpr std::size_t kMaxSections = 256;

// Reads width bytes, highest first: 01 02 gives 258. A width of 0 gives 0, and widths up to 8 fit
// the result. The caller makes sure that the row is long enough.
std::uint64_t field(std::string_view row, std::size_t from, int width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(row[from + i]);
  return value;
}

bool digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only, as checked by digits(); the ten digits of a table offset fit easily.
std::uint64_t decimal(std::string_view text) {
  std::uint64_t value = 0;
  for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
  return value;
}

// The size of one table entry as this writer wrote them: 20 bytes ("nnnnnnnnnn
// ggggg n" and a two-byte end of line), or 19 or 21 from writers that end
// lines otherwise; 0 when bytes do not begin with an entry.
int entry_size(std::string_view bytes) {
  if (bytes.size() < 19 || !digits(bytes.substr(0, 10)) || bytes[10] != ' ' || !digits(bytes.substr(11, 5)) ||
      bytes[16] != ' ' || (bytes[17] != 'n' && bytes[17] != 'f'))
    return 0;
  const auto eol = [](char c) { return c == '\r' || c == '\n'; };
  // The longest form is tested first. An entry ending in blank, CR, LF would also pass the 20-byte
  // test, and one ending in CR, LF the 19-byte test; each later entry would then be looked for at
  // a wrong offset.
  if (bytes.size() >= 21 && bytes[18] == ' ' && bytes[19] == '\r' && bytes[20] == '\n') return 21;
  if (bytes.size() >= 20 && (bytes[18] == ' ' || bytes[18] == '\r') && eol(bytes[19])) return 20;
  if (eol(bytes[18])) return 19;
  return 0;
}

// Accepts null, so that the result of a dictionary lookup can be passed directly. On failure out
// keeps its value, which callers use as the default.
bool small_integer(const Object* object, std::int64_t low, std::int64_t high, std::int64_t& out) {
  if (object == nullptr || !object->is(Object::Kind::Integer) || object->integer < low || object->integer > high)
    return false;
  out = object->integer;
  return true;
}

}  // namespace

// Keeps the first reason, which lies nearest the cause, when callers further up fail with a more
// general one. Returns false so that a caller can return the call itself.
bool PdfFile::fail(const char* why) {
  if (problem_.empty()) problem_ = why;
  return false;
}

// Charged for file reads and for decoded bytes alike. Comparing before subtracting keeps the
// unsigned budget from wrapping round.
bool PdfFile::spend(std::uint64_t bytes) {
  if (bytes > budget_) return fail("its structure is too costly to read");
  budget_ -= bytes;
  return true;
}

// Reads up to size bytes, fewer at the end of the file, so callers must look at out.size(). An
// offset equal to the file size gives an empty string, not an error.
bool PdfFile::read_at(off_t at, std::size_t size, std::string& out) {
  out.clear();
  if (at < 0 || at > size_) return fail("its cross-reference table points outside the file");
  size = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(size), size_ - at));
  if (!spend(size)) return false;
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, out.data() + done, size - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // The range was cut to the known file size, so a read of 0 bytes means that the file has
    // become shorter since it was opened.
    if (n <= 0) return fail("it could not be read");
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool PdfFile::open(int fd) {
  fd_ = fd;
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail("it could not be read");
  size_ = st.st_size;
  // A 1 MiB file may cost 68 MiB of reading and decoding. The fixed part lets small files have
  // large compressed structures, and the other part grows with the file.
  budget_ = (std::uint64_t{64} << 20) + 4 * static_cast<std::uint64_t>(size_);
  std::string tail;
  const off_t tail_at = size_ > static_cast<off_t>(kTail) ? size_ - static_cast<off_t>(kTail) : 0;
  if (!read_at(tail_at, kTail, tail)) return false;
  // The last one counts: an updated file has newer sections appended, each with its own
  // "startxref".
  const std::size_t mark = tail.rfind("startxref");
  if (mark == std::string::npos) return fail("it has no cross-reference table (cut short?)");
  tail += ' ';
  // The 9 skips the word "startxref" itself. The blank added above gives the number a character
  // behind it even when the file ends right there.
  Parser parser(tail, mark + 9);
  std::int64_t start = 0;
  if (!parser.integer(start) || start >= size_) return fail("its cross-reference table is missing (cut short?)");
  return load_sections(static_cast<off_t>(start));
}

// Sections are stored in the order they are met, newest first. find_entry takes the first match,
// so this order is what makes an updated object hide its older versions.
bool PdfFile::load_sections(off_t start) {
  std::set<off_t> seen;
  bool newest = true;
  for (off_t at = start; at >= 0;) {
    // A /Prev that leads back to an offset already visited would otherwise keep the walk going
    // round.
    if (!seen.insert(at).second) return fail("its cross-reference sections form a loop");
    if (sections_.size() > kMaxSections || seen.size() > kMaxSections)
      return fail("it has too many cross-reference sections");
    std::string head;
    if (!read_at(at, 64, head)) return false;
    head += ' ';
    Parser parser(head);
    Object trailer;
    if (parser.keyword("xref")) {
      if (!load_table(at, trailer)) return false;
      std::int64_t stream_at = 0;
      // A file written for old readers and new: the objects in streams are
      // listed by a stream that the table's trailer names.
      if (small_integer(trailer.get("XRefStm"), 0, size_ - 1, stream_at)) {
        Object ignored;
        if (!load_stream_section(static_cast<off_t>(stream_at), ignored)) return false;
      }
    } else if (!load_stream_section(at, trailer)) {
      return false;
    }
    // Only the newest trailer is kept, and its /Size bounds the object numbers for the whole file;
    // older trailers serve just for their /Prev.
    if (newest) {
      trailer_ = trailer;
      std::int64_t size = 0;
      if (!small_integer(trailer.get("Size"), 1, INT32_MAX, size)) return fail("its trailer has no valid /Size");
      object_count_ = static_cast<std::uint32_t>(size);
      newest = false;
    }
    // Stays -1 when there is no /Prev, which ends the loop. A /Prev that is present but outside
    // the file is an error, not an end.
    std::int64_t previous = -1;
    if (trailer.get("Prev") != nullptr && !small_integer(trailer.get("Prev"), 0, size_ - 1, previous))
      return fail("its cross-reference sections are damaged");
    at = static_cast<off_t>(previous);
  }
  return true;
}

// Only locates the entries of a table; they are read one at a time when an object is looked up.
// Each turn reads a small window at the cursor, which holds either the header of a subsection or
// the word "trailer".
bool PdfFile::load_table(off_t at, Object& trailer) {
  std::string head;
  if (!read_at(at, 64, head)) return false;
  head += ' ';
  Parser opening(head);
  opening.keyword("xref");
  off_t cursor = at + static_cast<off_t>(opening.position());
  for (;;) {
    std::string window;
    if (!read_at(cursor, 256, window)) return false;
    const std::size_t read = window.size();
    window += ' ';
    Parser parser(window);
    if (parser.keyword("trailer")) {
      // With neither an expected reference nor a stream, parse_at reads a bare object, as a
      // trailer dictionary has no object header.
      return parse_at(cursor + static_cast<off_t>(parser.position()), nullptr, trailer, nullptr, 0) &&
             (trailer.is(Object::Kind::Dictionary) || fail("its trailer is damaged"));
    }
    std::int64_t first = 0;
    std::int64_t count = 0;
    if (!parser.integer(first) || !parser.integer(count) || first > UINT32_MAX || count > UINT32_MAX)
      return fail("its cross-reference table is damaged");
    parser.skip_space();
    Section section;
    section.first = static_cast<std::uint32_t>(first);
    section.count = static_cast<std::uint32_t>(count);
    section.entries = cursor + static_cast<off_t>(parser.position());
    if (count > 0) {
      // Leaves the added blank out of the measured bytes, so that it cannot pass for part of a
      // line end.
      const std::size_t from = std::min(parser.position(), read);
      // The first entry is measured and its size taken for the whole subsection, so that entry n
      // can be found by multiplication.
      section.entry_size = entry_size(std::string_view(window).substr(from, read - from));
      if (section.entry_size == 0) return fail("its cross-reference table is damaged");
    }
    // With a header "0 6" and 20-byte entries, the next header is looked for 120 bytes on. Both
    // counts fit 32 bits, so the product cannot overflow 64.
    const std::uint64_t end = static_cast<std::uint64_t>(section.entries) +
                              static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(section.entry_size);
    if (end > static_cast<std::uint64_t>(size_)) return fail("its cross-reference table is cut short");
    if (count > 0) sections_.push_back(section);
    if (sections_.size() > kMaxSections * 64) return fail("it has too many cross-reference sections");
    cursor = static_cast<off_t>(end);
  }
}

// Reads a section stored as a stream, whose dictionary doubles as the trailer. The decoded rows
// stay in memory, and each pair of /Index becomes a section pointing into them.
bool PdfFile::load_stream_section(off_t at, Object& trailer) {
  std::string data;
  if (!parse_at(at, nullptr, trailer, &data, kMaxStreamBytes)) return false;
  if (!trailer.is(Object::Kind::Dictionary) || !trailer.get("Type") || !trailer.get("Type")->is_name("XRef"))
    return fail("its cross-reference table is missing (damaged?)");
  const Object* widths = trailer.get("W");
  std::array<int, 3> w{};
  if (widths == nullptr || !widths->is(Object::Kind::Array) || widths->items.size() != 3)
    return fail("its cross-reference stream is damaged");
  std::int64_t row = 0;
  for (int i = 0; i < 3; ++i) {
    std::int64_t value = 0;
    // At most 8 bytes a field, the most that field() can hold in its result.
    if (!small_integer(&widths->items[i], 0, 8, value)) return fail("its cross-reference stream is damaged");
    w[i] = static_cast<int>(value);
    row += value;
  }
  std::int64_t size = 0;
  if (row == 0 || !small_integer(trailer.get("Size"), 1, INT32_MAX, size))
    return fail("its cross-reference stream is damaged");
  // Without /Index the rows describe the objects from 0 up to /Size.
  std::vector<std::int64_t> index{0, size};
  if (const Object* given = trailer.get("Index")) {
    if (!given->is(Object::Kind::Array) || given->items.size() % 2 != 0)
      return fail("its cross-reference stream is damaged");
    index.clear();
    for (const Object& item : given->items) {
      std::int64_t value = 0;
      if (!small_integer(&item, 0, UINT32_MAX, value)) return fail("its cross-reference stream is damaged");
      index.push_back(value);
    }
  }
  // The size follows from the dictionary before anything is decoded: /W [1 2 1] with /Index [0 6]
  // needs 6 rows of 4 bytes, 24 in all. The decoded data must have exactly this length, so that
  // later row lookups stay inside it.
  std::uint64_t rows = 0;
  for (std::size_t i = 1; i < index.size(); i += 2) rows += static_cast<std::uint64_t>(index[i]);
  const std::uint64_t bytes = rows * static_cast<std::uint64_t>(row);
  // The limit is for the rows of all sections together; object_stream later gets what they leave
  // of it.
  if (bytes + rows_bytes_ > kMaxStreamBytes) return fail("its cross-reference streams are too large");
  std::string decoded;
  if (!decode_stream(trailer, data, static_cast<std::size_t>(bytes), decoded) || decoded.size() != bytes)
    return fail("its cross-reference stream is damaged");
  if (!spend(bytes)) return false;
  rows_bytes_ += bytes;
  rows_.push_back(std::move(decoded));
  std::size_t offset = 0;
  for (std::size_t i = 0; i < index.size(); i += 2) {
    Section section;
    section.first = static_cast<std::uint32_t>(index[i]);
    section.count = static_cast<std::uint32_t>(index[i + 1]);
    // An index rather than a pointer, as rows_ may still grow with older sections.
    section.rows = rows_.size() - 1;
    section.row_offset = offset;
    section.widths = w;
    // Subsections follow each other in the rows without a gap, so an empty one moves nothing.
    offset += static_cast<std::size_t>(index[i + 1]) * static_cast<std::size_t>(row);
    if (section.count > 0) sections_.push_back(section);
  }
  return true;
}

// Gives both kinds of section one form. Type 0 is no object, type 1 has its file offset in second
// and its generation in third, and type 2 has the number of its object stream in second and its
// place there in third.
bool PdfFile::table_entry(const Section& section, std::uint32_t index, Entry& entry) {
  if (section.entries >= 0) {
    std::string bytes;
    if (!read_at(section.entries + static_cast<off_t>(index) * section.entry_size, 18, bytes)) return false;
    // Only the 18 bytes before the line end are read; the "\n" completes them to the shortest form
    // that entry_size accepts. "0000000017 00000 n" becomes type 1, offset 17, generation 0.
    if (bytes.size() < 18 || entry_size(bytes + "\n") == 0) return fail("its cross-reference table is damaged");
    entry.type = bytes[17] == 'n' ? 1 : 0;
    entry.second = decimal(std::string_view(bytes).substr(0, 10));
    entry.third = decimal(std::string_view(bytes).substr(11, 5));
    return true;
  }
  const std::array<int, 3>& w = section.widths;
  const std::string_view row = std::string_view(rows_[section.rows])
                                   .substr(section.row_offset + static_cast<std::size_t>(index) * (w[0] + w[1] + w[2]));
  // A type field of width 0 means type 1. Capping at 3 before the cast keeps a wide field from
  // turning into a valid type by losing its upper bits.
  entry.type = w[0] == 0 ? 1 : static_cast<int>(std::min<std::uint64_t>(field(row, 0, w[0]), 3));
  entry.second = field(row, static_cast<std::size_t>(w[0]), w[1]);
  entry.third = field(row, static_cast<std::size_t>(w[0] + w[1]), w[2]);
  if (entry.type == 3) entry.type = 0;  // an unknown kind of entry stands for the null object
  return true;
}

// An object that is not listed is no error: the result is true with the blank entry, which fetch
// treats as the null object. False is left for entries that cannot be read.
bool PdfFile::find_entry(std::uint32_t number, Entry& entry) {
  entry = Entry{};
  if (number == 0 || number >= object_count_) return true;
  for (const Section& section : sections_) {
    if (number >= section.first && number - section.first < section.count)
      return table_entry(section, number - section.first, entry);
  }
  return true;
}

// Parses the object at a file offset. With expected, its header must name that very object; with
// stream alone, a header is needed but may have any number. When stream is given, the raw, still
// encoded data is stored there too.
bool PdfFile::parse_at(off_t at, const Ref* expected, Object& out, std::string* stream, std::size_t stream_limit) {
  // The window grows from 4096 bytes through 32768, 262144 and 2097152 to the limit of 4194304.
  // Each turn parses from the beginning again, and each read is charged to the budget.
  for (std::size_t size = 4096;; size = std::min(size * 8, kMaxObjectBytes)) {
    std::string window;
    if (!read_at(at, size, window)) return false;
    const bool whole = at + static_cast<off_t>(window.size()) >= size_;
    if (whole) window += ' ';
    Parser parser(window);
    Parser::Status status = Parser::Status::Ok;
    if (stream != nullptr || expected != nullptr) {
      Ref ref;
      status = parser.object_header(ref);
      if (status == Parser::Status::Ok && expected != nullptr &&
          (ref.number != expected->number || ref.generation != expected->generation))
        return fail("its cross-reference table does not match its objects");
    }
    if (status == Parser::Status::Ok) status = parser.object(out);
    // A truncated parse is worth repeating only while more bytes can be had; at the end of the
    // file or at the limit it counts as damage.
    if (status == Parser::Status::Truncated && !whole && size < kMaxObjectBytes) continue;
    if (status != Parser::Status::Ok) {
      return fail(expected != nullptr || stream != nullptr ? "its cross-reference table does not match its objects"
                                                           : "its trailer is damaged");
    }
    if (stream == nullptr) return true;
    if (!out.is(Object::Kind::Dictionary) || !parser.keyword("stream"))
      return fail("its cross-reference table does not match its objects");
    parser.skip_stream_eol();
    const off_t data_at = at + static_cast<off_t>(parser.position());
    Object length;
    // The length may itself be a reference, which leads back into fetch; the depth limit there
    // ends a stream whose length depends on itself.
    if (const Object* given = out.get("Length"); given == nullptr || !resolve(*given, length)) {
      return fail("a stream of its structure has no valid /Length");
    }
    if (!length.is(Object::Kind::Integer) || length.integer < 0 ||
        static_cast<std::uint64_t>(length.integer) > stream_limit || data_at + length.integer > size_)
      return fail("a stream of its structure has no valid /Length");
    return read_at(data_at, static_cast<std::size_t>(length.integer), *stream);
  }
}

// Returns the decoded stream, from the kept ones if possible. The pointer is to an element of
// streams_, which a later call may drop, so it should be used before the next fetch.
const PdfFile::ObjectStream* PdfFile::object_stream(std::uint32_t number) {
  for (auto it = streams_.begin(); it != streams_.end(); ++it) {
    if (it->number != number) continue;
    // Moved to the front so that the stream dropped from the back is the one unused for longest.
    // The iterator is invalid after the erase, which is harmless as the loop is left at once.
    if (it != streams_.begin()) {
      ObjectStream found = std::move(*it);
      streams_.erase(it);
      streams_.push_front(std::move(found));
    }
    return &streams_.front();
  }
  // Checked before anything is decoded, since encrypted data would only look damaged. The flag
  // records this case apart from the error text.
  if (trailer_.get("Encrypt") != nullptr) {
    encrypted_objects_ = true;
    fail("its objects are encrypted");
    return nullptr;
  }
  Entry entry;
  if (!find_entry(number, entry)) return nullptr;
  // An object stream must lie directly in the file. This also rules out one stream being stored
  // inside another.
  if (entry.type != 1) {
    fail("an object stream that it names is missing");
    return nullptr;
  }
  const Ref ref{number, 0};
  Object dict;
  std::string data;
  if (!parse_at(static_cast<off_t>(entry.second), &ref, dict, &data, kMaxStreamBytes)) return nullptr;
  std::int64_t count = 0;
  std::int64_t first = 0;
  if (!dict.get("Type") || !dict.get("Type")->is_name("ObjStm") || !small_integer(dict.get("N"), 0, 1 << 24, count) ||
      !small_integer(dict.get("First"), 0, INT32_MAX, first)) {
    fail("an object stream of it is damaged");
    return nullptr;
  }
  ObjectStream decoded;
  decoded.number = number;
  // The subtraction cannot wrap, as load_stream_section keeps rows_bytes_ within the same limit.
  if (!decode_stream(dict, data, kMaxStreamBytes - rows_bytes_, decoded.data) || !spend(decoded.data.size()) ||
      static_cast<std::size_t>(first) > decoded.data.size()) {
    fail("an object stream of it is damaged");
    return nullptr;
  }
  decoded.data += ' ';
  // The parser sees only the part before /First, where the pairs of object number and offset
  // stand, so it cannot run on into the objects.
  Parser parser(std::string_view(decoded.data).substr(0, static_cast<std::size_t>(first)));
  for (std::int64_t i = 0; i < count; ++i) {
    std::int64_t object = 0;
    std::int64_t offset = 0;
    if (!parser.integer(object) || !parser.integer(offset) || object > UINT32_MAX ||
        first + offset >= static_cast<std::int64_t>(decoded.data.size())) {
      fail("an object stream of it is damaged");
      return nullptr;
    }
    // Offsets are stored from the start of the data. With /First 11 and the pairs "11 0 12 25 ",
    // object 11 begins at 11 and object 12 at 36.
    decoded.objects.emplace_back(static_cast<std::uint32_t>(object), static_cast<std::size_t>(first + offset));
  }
  // Room is made only after decoding has succeeded, so a damaged stream pushes out none of the
  // good ones.
  if (streams_.size() >= kKeptStreams) streams_.pop_back();
  streams_.push_front(std::move(decoded));
  return &streams_.front();
}

// True with a null object means that the object does not exist; false means that the file could
// not be understood.
bool PdfFile::fetch(Ref ref, Object& out) {
  out = Object{};
  // References to references, and streams whose length is one, go this
  // deep at most.
  if (depth_ > 8) return fail("its objects refer to each other in a loop");
  // Counted down again by the destructor of leave on every return below. Nine calls may be nested;
  // the tenth fails.
  ++depth_;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{depth_};
  Entry entry;
  if (!find_entry(ref.number, entry)) return false;
  if (entry.type == 0) return true;
  if (entry.type == 1) {
    if (entry.third != ref.generation) return true;  // an older object of that number, gone
    if (entry.second >= static_cast<std::uint64_t>(size_))
      return fail("its cross-reference table points outside the file");
    return parse_at(static_cast<off_t>(entry.second), &ref, out, nullptr, 0);
  }
  // Objects in streams have generation 0, so a reference with another one names an object that is
  // not there.
  if (ref.generation != 0) return true;
  if (entry.second >= object_count_ || entry.second == ref.number) return fail("an object stream of it is damaged");
  const ObjectStream* stream = object_stream(static_cast<std::uint32_t>(entry.second));
  if (stream == nullptr) return false;
  // The place comes from the cross-reference entry and the number from the stream's own list; both
  // must agree before the object is used.
  if (entry.third >= stream->objects.size() || stream->objects[entry.third].first != ref.number)
    return fail("its cross-reference table does not match its objects");
  const std::size_t at = stream->objects[entry.third].second;
  Parser parser(stream->data, at);
  if (parser.object(out) != Parser::Status::Ok) return fail("an object stream of it is damaged");
  // Charged by the bytes parsed, so that repeated fetches from a kept stream, which read nothing
  // from the file, still use up the budget.
  return spend(parser.position() - at);
}

// Lets callers treat direct and indirect values alike. A direct object is copied and costs no
// budget.
bool PdfFile::resolve(const Object& object, Object& out) {
  if (!object.is(Object::Kind::Reference)) {
    out = object;
    return true;
  }
  return fetch(object.ref, out);
}

}  // namespace vellumix::pdf
