#include "printer_app/access/ipp_section_meter.h"

namespace vellumix::printer_app {
namespace {

constexpr unsigned char kEndTag = 0x03;
constexpr unsigned char kFirstValueTag = 0x10;  // below it: group delimiters
constexpr unsigned char kExtensionTag = 0x7f;   // a 4-byte tag follows

}  // namespace

IppSectionMeter::Verdict IppSectionMeter::take(const unsigned char* data, std::size_t n) {
  for (std::size_t i = 0; i < n && verdict_ == Verdict::within && expect_ != Expect::nothing; ++i) {
    if (++bytes_ > bounds_.max_bytes) {
      verdict_ = Verdict::too_large;
      break;
    }
    step(data[i]);
    if (values_ > bounds_.max_values) verdict_ = Verdict::too_many_values;
  }
  return verdict_;
}

// The section is a header of 8 bytes, then items until the end tag: a
// delimiter tag alone, or a value tag (extended by 4 bytes after 0x7f),
// a 2-byte name length and the name, a 2-byte value length and the value.
// Collections are items of the same shape in the same stream.
void IppSectionMeter::step(unsigned char byte) {
  switch (expect_) {
    case Expect::header:
      if (--left_ == 0) expect_ = Expect::tag;
      return;
    case Expect::tag:
      if (byte == kEndTag) {
        expect_ = Expect::nothing;
      } else if (byte >= kFirstValueTag) {
        ++values_;
        expect_ = byte == kExtensionTag ? Expect::extended_tag : Expect::name_length;
        left_ = byte == kExtensionTag ? 4 : 2;
        length_ = 0;
      }
      return;
    case Expect::extended_tag:
      if (--left_ == 0) {
        expect_ = Expect::name_length;
        left_ = 2;
      }
      return;
    case Expect::name_length:
    case Expect::value_length:
      length_ = (length_ << 8) | byte;
      if (--left_ > 0) return;
      left_ = length_;
      length_ = 0;
      if (expect_ == Expect::name_length) {
        expect_ = left_ > 0 ? Expect::name : Expect::value_length;
        if (left_ == 0) left_ = 2;
      } else {
        expect_ = left_ > 0 ? Expect::value : Expect::tag;
      }
      return;
    case Expect::name:
      if (--left_ == 0) {
        expect_ = Expect::value_length;
        left_ = 2;
      }
      return;
    case Expect::value:
      if (--left_ == 0) expect_ = Expect::tag;
      return;
    case Expect::nothing:
      return;
  }
}

}  // namespace vellumix::printer_app
