#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The objects of a PDF file, as far as its structure needs them: the
// cross-reference streams, the object streams and the page tree. Strings
// are read over but not kept; nothing of a page's content is decoded.
namespace vellumix::pdf {

struct Ref {
  std::uint32_t number = 0;
  std::uint32_t generation = 0;
};

struct Object {
  enum class Kind : unsigned char { Null, Boolean, Integer, Real, Name, String, Array, Dictionary, Reference };
  Kind kind = Kind::Null;
  std::int64_t integer = 0;
  Ref ref;
  std::string name;           // a Name's text, #xx escapes decoded, without "/"
  std::vector<Object> items;  // an Array's items; a Dictionary's keys and values, in turn

  bool is(Kind k) const { return kind == k; }
  bool is_name(std::string_view text) const { return kind == Kind::Name && name == text; }
  // A Dictionary's value for key; null when absent or not a Dictionary.
  const Object* get(std::string_view key) const;
};

// Reads objects from bytes in memory.
class Parser {
 public:
  // Truncated: the bytes ended inside the object, so more of the file
  // may complete it. Bad: it is no PDF object.
  enum class Status { Ok, Truncated, Bad };

  explicit Parser(std::string_view data, std::size_t position = 0) : data_(data), pos_(position) {}

  Status object(Object& out) { return parse(out, 0); }
  // "N G obj".
  Status object_header(Ref& out);
  // Consumes word, standing alone after white space and comments; false
  // (nothing consumed but the space) when it is not there.
  bool keyword(std::string_view word);
  // A non-negative integer; false (nothing consumed but the space) when
  // none is there.
  bool integer(std::int64_t& out);
  // Skips white space and comments.
  void skip_space();
  // Skips the end of line behind the "stream" keyword.
  void skip_stream_eol();
  std::size_t position() const { return pos_; }
  bool at_end() const { return pos_ >= data_.size(); }

 private:
  Status parse(Object& out, int depth);
  Status number(Object& out);
  Status name(std::string& out);
  Status literal_string();
  Status hex_string();
  Status container(Object& out, char close, int depth);

  std::string_view data_;
  std::size_t pos_;
};

}  // namespace vellumix::pdf
