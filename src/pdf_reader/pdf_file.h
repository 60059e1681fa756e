#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "pdf_reader/pdf_objects.h"

namespace vellumix::pdf {

// A PDF file read through its cross-reference sections (tables and
// streams, followed back through /Prev), as a reader that never rebuilds
// them: an object that is not where its entry says makes the file
// damaged. Its time and memory are bounded: every byte read, parsed or
// decoded counts against a budget of a few times the file's size, objects
// and the structure's streams have upper sizes, and few object streams are
// kept decoded at once.
class PdfFile {
 public:
  // Reads the cross-reference sections of the file open as fd (through
  // pread). False, with problem(), when they cannot be read.
  bool open(int fd);
  // The newest trailer dictionary.
  const Object& trailer() const { return trailer_; }
  // The object that ref names: a Null object when the file has none of
  // that number. False (problem() set) when it cannot be read.
  bool fetch(Ref ref, Object& out);
  // object, or the object it refers to.
  bool resolve(const Object& object, Object& out);
  // The highest object number plus one (/Size), for tables indexed by
  // object number.
  std::uint32_t object_count() const { return object_count_; }
  // Why the file could not be read, in the user's words.
  const std::string& problem() const { return problem_; }
  // The problem is that the objects lie in encrypted object streams,
  // which this reader does not decrypt: the file is not shown damaged.
  bool encrypted_objects() const { return encrypted_objects_; }

 private:
  struct Section {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    // A table: its entries' offset and size; a stream: its decoded rows.
    off_t entries = -1;
    int entry_size = 20;
    std::size_t rows = 0;  // in rows_
    std::size_t row_offset = 0;
    std::array<int, 3> widths{};
  };
  struct Entry {
    int type = 0;  // 0 free, 1 in the file, 2 in an object stream
    std::uint64_t second = 0;
    std::uint64_t third = 0;
  };
  struct ObjectStream {
    std::uint32_t number = 0;
    std::string data;
    std::vector<std::pair<std::uint32_t, std::size_t>> objects;
  };

  bool fail(const char* why);
  bool spend(std::uint64_t bytes);
  bool read_at(off_t at, std::size_t size, std::string& out);
  bool load_sections(off_t start);
  bool load_table(off_t at, Object& trailer);
  bool load_stream_section(off_t at, Object& trailer);
  bool find_entry(std::uint32_t number, Entry& entry);
  bool table_entry(const Section& section, std::uint32_t index, Entry& entry);
  bool parse_at(off_t at, const Ref* expected, Object& out, std::string* stream, std::size_t stream_limit);
  const ObjectStream* object_stream(std::uint32_t number);

  int fd_ = -1;
  off_t size_ = 0;
  std::uint64_t budget_ = 0;
  std::uint64_t rows_bytes_ = 0;
  std::uint32_t object_count_ = 0;
  int depth_ = 0;
  std::vector<Section> sections_;  // newest first
  std::vector<std::string> rows_;
  std::deque<ObjectStream> streams_;  // the latest used first
  Object trailer_;
  std::string problem_;
  bool encrypted_objects_ = false;
};

}  // namespace vellumix::pdf
