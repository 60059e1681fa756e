#pragma once

// How much an IPP message's attribute section (its header, every
// attribute and value, up to the end tag) asks the reader to keep. The
// bytes are taken as they arrive, decoded, in pieces of any size, so the
// reader can stop at the first byte over a bound instead of after the
// whole section is held in memory.
#include <cstddef>
#include <cstdint>

namespace vellumix::printer_app {

struct SectionBounds {
  std::size_t max_bytes;
  std::size_t max_values;  // every attribute, extra value and collection member
};

// Far above any real request (a Print-Job or Get-Printer-Attributes from
// CUPS, ipptool or a phone is a few KB and at most a few hundred values),
// and a request within both is held in a few MB.
inline constexpr SectionBounds kRequestSectionBounds{256 * 1024, 4096};

class IppSectionMeter {
 public:
  enum class Verdict { within, too_large, too_many_values };

  explicit IppSectionMeter(SectionBounds bounds) : bounds_(bounds) {}

  // Takes the next n bytes of the section. Once a bound is passed, the
  // verdict stays.
  Verdict take(const unsigned char* data, std::size_t n);

  Verdict verdict() const { return verdict_; }
  std::size_t bytes() const { return bytes_; }
  std::size_t values() const { return values_; }
  bool section_ended() const { return expect_ == Expect::nothing; }

 private:
  enum class Expect { header, tag, extended_tag, name_length, name, value_length, value, nothing };
  void step(unsigned char byte);

  SectionBounds bounds_;
  Verdict verdict_ = Verdict::within;
  Expect expect_ = Expect::header;
  std::size_t bytes_ = 0;
  std::size_t values_ = 0;
  std::uint32_t left_ = 8;  // bytes of the current field still to come
  std::uint32_t length_ = 0;
};

}  // namespace vellumix::printer_app
