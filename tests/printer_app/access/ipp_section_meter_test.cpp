/*
 * Checks IppSectionMeter against a request encoded by libcups itself, so the expected counts come
 * from real IPP bytes. The meter is built with a limit on bytes and one on values, then fed
 * through take, whose verdict tells whether the attribute section is still within both. The tests
 * cover a section that ends inside its bounds and one cut off at each limit.
 */
#include "printer_app/access/ipp_section_meter.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <string>

namespace vellumix::printer_app {
namespace {

// A request as libcups writes it: 4 operation attributes with 3 extra
// values, and a collection of 2 members.
std::string encoded_request() {
  // ippNewRequest adds the charset and language attributes itself; they are the first two values
  // the meter sees.
  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/ipp/print/PDF");
  const char* wanted[] = {"printer-name", "printer-state", "printer-info", "media-col-ready"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, wanted);
  ipp_t* size = ippNew();
  ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", 21000);
  ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", 29700);
  ippAddCollection(request, IPP_TAG_JOB, "media-size", size);
  // The request holds its own reference to the collection, so this gives up just the one from
  // ippNew.
  ippDelete(size);
  std::string out;
  ippWriteIO(
      &out,
      [](void* data, ipp_uchar_t* buffer, size_t n) -> ssize_t {
        static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), n);
        return static_cast<ssize_t>(n);
      },
      1, nullptr, request);
  ippDelete(request);
  // The extra text stands for a document after the section, which the meter must leave uncounted.
  return out + "document bytes that follow the section";
}

const unsigned char* bytes_of(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(IppSectionMeterTest, CountsEveryValueOfARealRequestInPiecesOfAnySize) {
  const std::string request = encoded_request();
  // One byte at a time splits every length field and value between calls, so the meter has to keep
  // its place from one take to the next.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, request.size()}) {
    IppSectionMeter meter(kRequestSectionBounds);
    for (std::size_t at = 0; at < request.size(); at += piece)
      EXPECT_EQ(meter.take(bytes_of(request) + at, std::min(piece, request.size() - at)),
                IppSectionMeter::Verdict::within);
    EXPECT_TRUE(meter.section_ended());
    // charset, language, uri, 4 requested-attributes, the collection, its
    // two members (name and value items each) and its end.
    EXPECT_EQ(meter.values(), 3u + 4u + 1u + 4u + 1u) << "in pieces of " << piece;
    // The text must be the same as in encoded_request, as its length is taken off.
    EXPECT_EQ(meter.bytes(), request.size() - std::string("document bytes that follow the section").size());
  }
}

TEST(IppSectionMeterTest, StopsAtTheFirstValueOverTheCount) {
  const std::string request = encoded_request();
  IppSectionMeter meter({1024 * 1024, 6});
  // Charset, language, uri and the four keywords make 7, so the last keyword breaks the limit of
  // 6. The value that went over is counted too.
  EXPECT_EQ(meter.take(bytes_of(request), request.size()), IppSectionMeter::Verdict::too_many_values);
  EXPECT_EQ(meter.values(), 7u);
  EXPECT_FALSE(meter.section_ended());
}

TEST(IppSectionMeterTest, StopsAtTheFirstByteOverTheSize) {
  const std::string request = encoded_request();
  IppSectionMeter meter({100, 4096});
  // Exactly 100 bytes are still allowed; byte 101 is the first one over, and bytes() stays there
  // on later calls.
  EXPECT_EQ(meter.take(bytes_of(request), 100), IppSectionMeter::Verdict::within);
  EXPECT_EQ(meter.take(bytes_of(request) + 100, 1), IppSectionMeter::Verdict::too_large);
  EXPECT_EQ(meter.take(bytes_of(request) + 101, 1), IppSectionMeter::Verdict::too_large) << "the verdict stays";
  EXPECT_EQ(meter.bytes(), 101u);
}

}  // namespace
}  // namespace vellumix::printer_app
