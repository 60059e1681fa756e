/*
 * Parses PDF syntax by recursive descent over a byte window, moving one shared position forward.
 * The first character of an object selects its reader, and arrays and dictionaries call back into
 * the same entry point for their items. An object that touches the end of the window is mostly
 * reported as truncated rather than accepted, since further bytes could change its meaning, and
 * that status passes up unchanged through the enclosing containers.
 */
#include "pdf_reader/pdf_objects.h"

namespace vellumix::pdf {
namespace {

// Deeper nesting than this is no document's structure but an attack on the
// reader's stack.
constexpr int kMaxDepth = 64;

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}

bool is_regular(char c) { return !is_space(c) && !is_delimiter(c); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Keys sit at even indexes with their values right behind, so the search steps by two and the
// first of duplicate keys wins. The pointer leads into items and is good only while this object
// lives unchanged.
const Object* Object::get(std::string_view key) const {
  if (kind != Kind::Dictionary) return nullptr;
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    if (items[i].name == key) return &items[i + 1];
  }
  return nullptr;
}

void Parser::skip_space() {
  while (pos_ < data_.size()) {
    const char c = data_[pos_];
    if (is_space(c)) {
      ++pos_;
    } else if (c == '%') {
      while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
    } else {
      return;
    }
  }
}

// Takes "\r\n", "\n" or a lone "\r", and at most one of them, because the bytes that follow are
// stream data and may themselves look like white space.
void Parser::skip_stream_eol() {
  if (pos_ < data_.size() && data_[pos_] == '\r') ++pos_;
  if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
}

bool Parser::keyword(std::string_view word) {
  skip_space();
  if (data_.substr(pos_, word.size()) != word) return false;
  const std::size_t end = pos_ + word.size();
  // A regular character behind the word means a longer word: "obj" does not match at "object".
  if (end < data_.size() && is_regular(data_[end])) return false;
  pos_ = end;
  return true;
}

bool Parser::integer(std::int64_t& out) {
  skip_space();
  std::size_t p = pos_;
  std::int64_t value = 0;
  while (p < data_.size() && is_digit(data_[p])) {
    // Keeps value * 10 + 9 within INT64_MAX, so the next line cannot overflow whatever the digit.
    if (value > (INT64_MAX - 9) / 10) return false;
    value = value * 10 + (data_[p] - '0');
    ++p;
  }
  // Also refuses "12.5", as "." is a regular character. pos_ and out change only after this test.
  if (p == pos_ || (p < data_.size() && is_regular(data_[p]))) return false;
  pos_ = p;
  out = value;
  return true;
}

Parser::Status Parser::object_header(Ref& out) {
  std::int64_t number = 0;
  std::int64_t generation = 0;
  if (!integer(number) || !integer(generation) || !keyword("obj")) return at_end() ? Status::Truncated : Status::Bad;
  if (number > UINT32_MAX || generation > UINT32_MAX) return Status::Bad;
  out = {static_cast<std::uint32_t>(number), static_cast<std::uint32_t>(generation)};
  return Status::Ok;
}

// Needs at least one byte at pos_, which parse() has checked. For a real only the whole part is
// kept: "-3.7" becomes a Real whose integer is -3.
Parser::Status Parser::number(Object& out) {
  std::size_t p = pos_;
  bool negative = false;
  if (data_[p] == '+' || data_[p] == '-') negative = data_[p++] == '-';
  std::int64_t value = 0;
  bool digits = false;
  bool real = false;
  while (p < data_.size() && (is_digit(data_[p]) || data_[p] == '.')) {
    if (data_[p] == '.') {
      if (real) return Status::Bad;
      real = true;
    } else if (!real) {
      if (value > (INT64_MAX - 9) / 10) return Status::Bad;
      value = value * 10 + (data_[p] - '0');
    }
    digits = true;
    ++p;
  }
  // More digits could follow in the file, so a number ending with the window is not final.
  if (p == data_.size()) return Status::Truncated;
  if (!digits || is_regular(data_[p])) return Status::Bad;
  pos_ = p;
  out.kind = real ? Object::Kind::Real : Object::Kind::Integer;
  out.integer = negative ? -value : value;
  if (real || negative) return Status::Ok;
  // "N G R" is a reference.
  const std::size_t after = pos_;
  std::int64_t generation = 0;
  // These calls move pos_ while looking ahead. "12 0 R" ends as a reference to object 12,
  // generation 0; in "[1 2 3]" the look behind 1 reads 2, finds no "R", and pos_ goes back to just
  // behind 1.
  if (integer(generation) && keyword("R") && value <= UINT32_MAX && generation <= UINT32_MAX) {
    out.kind = Object::Kind::Reference;
    out.ref = {static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(generation)};
    return Status::Ok;
  }
  // A window that ends behind the number may cut a reference short.
  if (at_end()) return Status::Truncated;
  pos_ = after;
  return Status::Ok;
}

Parser::Status Parser::name(std::string& out) {
  ++pos_;  // "/"
  out.clear();
  while (pos_ < data_.size() && is_regular(data_[pos_])) {
    char c = data_[pos_++];
    // "A#20B" becomes "A B"; a "#" without two hex digits behind it stays as it is.
    if (c == '#' && pos_ + 1 < data_.size() && hex_value(data_[pos_]) >= 0 && hex_value(data_[pos_ + 1]) >= 0) {
      c = static_cast<char>(hex_value(data_[pos_]) * 16 + hex_value(data_[pos_ + 1]));
      pos_ += 2;
    }
    out += c;
  }
  return pos_ == data_.size() ? Status::Truncated : Status::Ok;
}

Parser::Status Parser::literal_string() {
  ++pos_;  // "("
  int open = 1;
  while (pos_ < data_.size()) {
    const char c = data_[pos_++];
    // The escaped character is stepped over unseen, so "\)" does not change the count of open
    // parentheses. Unescaped ones nest: "(a(b)c)" ends at its last character.
    if (c == '\\') {
      ++pos_;
    } else if (c == '(') {
      ++open;
    } else if (c == ')' && --open == 0) {
      return Status::Ok;
    }
  }
  return Status::Truncated;
}

Parser::Status Parser::hex_string() {
  ++pos_;  // "<"
  while (pos_ < data_.size()) {
    const char c = data_[pos_++];
    if (c == '>') return Status::Ok;
    if (hex_value(c) < 0 && !is_space(c)) return Status::Bad;
  }
  return Status::Truncated;
}

// Expects pos_ behind the opening bracket. Keys and values go into one flat list, so "<</A 1>>"
// yields two items, the name A and the integer 1.
Parser::Status Parser::container(Object& out, char close, int depth) {
  out.kind = close == ']' ? Object::Kind::Array : Object::Kind::Dictionary;
  for (;;) {
    skip_space();
    if (at_end()) return Status::Truncated;
    if (data_[pos_] == close && (close == ']' || (pos_ + 1 < data_.size() && data_[pos_ + 1] == '>'))) {
      pos_ += close == ']' ? 1 : 2;
      break;
    }
    // An even number of items so far means that a key is due.
    if (close == '>' && out.items.size() % 2 == 0 && data_[pos_] != '/') return Status::Bad;  // keys are names
    Object item;
    const Status status = parse(item, depth + 1);
    if (status != Status::Ok) return status;
    out.items.push_back(std::move(item));
  }
  // An odd count is a key that was left without its value.
  return close == '>' && out.items.size() % 2 != 0 ? Status::Bad : Status::Ok;
}

Parser::Status Parser::parse(Object& out, int depth) {
  if (depth > kMaxDepth) return Status::Bad;
  // Clears what the caller's object held before; "null" relies on this, as it sets no kind of its
  // own below.
  out = Object{};
  skip_space();
  if (at_end()) return Status::Truncated;
  const char c = data_[pos_];
  if (c == '/') {
    out.kind = Object::Kind::Name;
    return name(out.name);
  }
  if (c == '[') {
    ++pos_;
    return container(out, ']', depth);
  }
  if (c == '<') {
    // One more byte decides between a hex string and a dictionary.
    if (pos_ + 1 >= data_.size()) return Status::Truncated;
    if (data_[pos_ + 1] != '<') {
      out.kind = Object::Kind::String;
      return hex_string();
    }
    pos_ += 2;
    return container(out, '>', depth);
  }
  if (c == '(') {
    out.kind = Object::Kind::String;
    return literal_string();
  }
  if (is_digit(c) || c == '+' || c == '-' || c == '.') return number(out);
  std::size_t end = pos_;
  while (end < data_.size() && is_regular(data_[end])) ++end;
  if (end == data_.size()) return Status::Truncated;
  const std::string_view word = data_.substr(pos_, end - pos_);
  if (word == "true" || word == "false") {
    out.kind = Object::Kind::Boolean;
    out.integer = word == "true";
  } else if (word != "null") {
    // A stray delimiter such as ")" also ends here, with an empty word.
    return Status::Bad;
  }
  pos_ = end;
  return Status::Ok;
}

}  // namespace vellumix::pdf
