// JPEG and PNG files as a client may send them, turned into a PDF page:
// whatever the bytes, the conversion ends with a PDF or a reason, within
// libFuzzer's memory limit. Input: the file (JPEG when it starts with
// 0xFF, else PNG).

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "base/unique_fd.h"
#include "pdf_writer/pdf_image_page.h"

using namespace vellumix;
using namespace vellumix::printer_app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int pdf = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const std::string picture = fuzz::scratch_dir() + "/picture";
  {
    UniqueFd fd(::open(picture.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    FUZZ_CHECK(fd && write_all(fd.get(), data, size), picture);
  }
  ImagePageOptions options;
  options.media = PdfPageSize::from_hundredths_mm(21000, 29700);
  options.temp_dir = fuzz::scratch_dir();
  std::string error;
  const bool made = size > 0 && data[0] == 0xFF ? jpeg_to_pdf(picture, options, pdf, error)
                                                : png_to_pdf(picture, options, pdf, error);
  FUZZ_CHECK(made == error.empty(), error);
  return 0;
}
