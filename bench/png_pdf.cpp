// png_pdf IN.png OUT.pdf: the printer application's PNG-to-PDF step on its
// own (A4, picture fitted), for bench/png to time against imagetopdf.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "pdf_writer/pdf_image_page.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN.png OUT.pdf\n", argv[0]);
    return 2;
  }
  std::string error;
  ::unlink(argv[2]);
  const int fd = vellumix::printer_app::create_pdf_file(argv[2], error);
  if (fd < 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  vellumix::printer_app::ImagePageOptions options;
  options.media = vellumix::printer_app::PdfPageSize::from_hundredths_mm(21000, 29700);
  const bool made = vellumix::printer_app::png_to_pdf(argv[1], options, fd, error);
  ::close(fd);
  if (!made) std::fprintf(stderr, "%s\n", error.c_str());
  return made ? 0 : 1;
}
