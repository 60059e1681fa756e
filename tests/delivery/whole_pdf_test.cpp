/*
 * Writes one small file per case and checks whether it passes as finished output, judged by its
 * header, a trailer near the end, an expected size and the file type.
 */
#include "delivery/whole_pdf.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "base/unique_fd.h"
#include "common/test_helpers.h"

namespace vellumix {
namespace {

TEST(WholePdfTest, HeaderAndTrailerWhereAFinishedWriterPutsThem) {
  const std::string body(3000, 'x');
  struct Case {
    const char* what;
    std::string content;
    OutputCheck check;
    bool whole;
  };
  // "%%EOF" and 1019 blanks fill the last 1024 bytes exactly; one more blank pushes the first %
  // out. The copy has 9 + 3000 + 6 = 3015 bytes, so expecting 3016 fails.
  const Case cases[] = {
      {"header and trailer", "%PDF-1.4\n" + body + "%%EOF\n", {}, true},
      {"trailer at the far end of the last 1024 bytes", "%PDF-1.4\n" + body + "%%EOF" + std::string(1019, ' '), {},
       true},
      {"trailer one byte before them", "%PDF-1.4\n" + body + "%%EOF" + std::string(1020, ' '), {}, false},
      {"no trailer", "%PDF-1.4\n" + body, {}, false},
      {"no header", "%!PS-Adobe-3.0\n" + body + "%%EOF\n", {}, false},
      {"header not at the start", "\n%PDF-1.4\n" + body + "%%EOF\n", {}, false},
      {"the least there is", "%PDF-%%EOF", {}, true},
      {"too short for both", "%PDF-%%EO", {}, false},
      {"empty", "", {}, false},
      {"a copy of the right size", "%PDF-1.4\n" + body + "%%EOF\n", {true, 3015}, true},
      {"a copy cut short", "%PDF-1.4\n" + body + "%%EOF\n", {true, 3016}, false},
      {"the user's own file, taken as it is", "not a PDF", {false, 9}, true},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_file(dir / "out", c.content);
    const UniqueFd fd(::open((dir / "out").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    EXPECT_EQ(output_is_whole(fd.get(), c.check), c.whole);
  }
  // Only a regular file passes.
  const UniqueFd directory(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // With the flag that let plain text pass above and no size to match, only the file type is left
  // to refuse the directory.
  EXPECT_FALSE(output_is_whole(directory.get(), {false, std::nullopt}));
}

}  // namespace
}  // namespace vellumix
