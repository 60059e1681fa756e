#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <memory>
#include <string>

#include "printer_app/pdf_page_layout.h"
#include "printer_app/pdf_temp_file.h"

namespace vellumix::printer_app {

// What an image XObject says about its pixels.
struct PdfImageFormat {
  unsigned width = 0;
  unsigned height = 0;
  unsigned bits_per_component = 8;
  const char* color_space = "/DeviceGray";  // a device colour space
  const char* filter = "/FlateDecode";
  bool inverted = false;                    // a Decode array of 1 0 per component
};

// A PDF of image pages being put together. Stream data stays in the files
// it was given in until write reads it, so the document itself is small.
// Its functions throw (qpdf does); the public functions catch.
class PdfDocument {
 public:
  PdfDocument();

  // An image whose (already encoded) data is range of the file fd; fd must
  // stay open until write.
  QPDFObjectHandle add_image(const PdfImageFormat& format, int fd, const FileRange& range);
  // A page of layout.page showing image where layout says.
  void add_page(const PageLayout& layout, QPDFObjectHandle image);
  std::size_t pages() const { return pages_; }

  // The whole document to fd.
  void write(int fd);

 private:
  class FileRangeProvider;

  QPDF pdf_;
  std::shared_ptr<FileRangeProvider> provider_;
  std::size_t pages_ = 0;
  bool needs_1_5_ = false;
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
