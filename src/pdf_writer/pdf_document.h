#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "pdf_writer/pdf_page_layout.h"
#include "pdf_writer/pdf_temp_file.h"

namespace vellumix::printer_app {

// What an image XObject says about its pixels.
struct PdfImageFormat {
  unsigned width = 0;
  unsigned height = 0;
  unsigned bits_per_component = 8;
  const char* color_space = "/DeviceGray";  // a device colour space
  const char* filter = "/FlateDecode";
  bool inverted = false;                    // a Decode array of 1 0 per component
  // Flate data with PNG row filters (Predictor 15) of this many colours
  // per pixel; 0: none.
  unsigned png_predictor_colors = 0;
  // With a palette: [/Indexed color_space hival palette], 3 bytes an entry.
  std::string palette;
  // Colour-key masking: pairs of lowest and highest sample values hidden.
  std::vector<unsigned> color_key_mask;
};

// A PDF of image pages being put together with qpdf. Stream data stays in
// the files it was given in until write reads it, so the document itself
// is small. Its functions throw (qpdf does); the public functions catch.
// (qpdf stays out of this header: its headers do not compile as C++20
// with clang, so only pdf_document.cpp sees them.)
class PdfDocument {
 public:
  using Image = std::size_t;
  static constexpr Image kNoImage = static_cast<Image>(-1);

  PdfDocument();
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // An image whose (already encoded) data is range of the file fd, which
  // must stay open until write; soft_mask gives it an alpha channel.
  Image add_image(const PdfImageFormat& format, int fd, const FileRange& range, Image soft_mask = kNoImage);
  // A page of layout.page showing image where layout says.
  void add_page(const PageLayout& layout, Image image);
  std::size_t pages() const { return pages_; }

  // The whole document to fd.
  void write(int fd);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::size_t pages_ = 0;
};

// Runs body, turning any exception but std::bad_alloc into false and its
// message (after context) into error.
template <typename Body>
bool catch_pdf_errors(const std::string& context, std::string& error, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    error = context + ": " + e.what();
    return false;
  }
}

}  // namespace vellumix::printer_app
