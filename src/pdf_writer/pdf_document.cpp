/*
 * Builds a PDF of image pages in memory with qpdf while the image bytes stay in their files.
 * add_image creates an image object and records which descriptor and range hold its data, add_page
 * places an image already added on a new last page, and write lets qpdf serialise the whole. Only
 * during write does qpdf ask the shared provider for the bytes, which are read and passed on in
 * blocks of up to 64 KiB. The index add_image returns ties the calls together, so a soft mask
 * comes before its image and an image before its page.
 */
#include "pdf_writer/pdf_document.h"

#include <unistd.h>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

#include "base/unique_fd.h"

namespace vellumix::printer_app {

namespace {

// A number for a content stream: at most four decimals, no exponent, and
// independent of the process's locale.
std::string number(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
  // A value whose digits overflow the buffer becomes 0.
  if (ec != std::errc()) return "0";
  std::string text(buffer, end);
  while (!text.empty() && text.back() == '0') text.pop_back();
  // The four decimals guarantee a point, so stripping zeros cannot reach the integer part: 100
  // goes from "100.0000" to "100." to "100". A tiny negative such as -0.00001 ends as "-0", which
  // the next line turns into "0".
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text == "-0" || text.empty() ? "0" : text;
}

// qpdf writes a PDF's dictionaries a token at a time: gathered here, they
// go out in a few writes instead of hundreds of system calls.
class FdPipeline : public Pipeline {
 public:
  explicit FdPipeline(int fd) : Pipeline("PDF output", nullptr), fd_(fd) { buffer_.reserve(kBuffer); }
  void write(unsigned char const* data, size_t len) override {
    // What is buffered goes out before a block that does not fit, so bytes keep their order even
    // when a large block then bypasses the buffer.
    if (buffer_.size() + len > kBuffer) flush();
    if (len >= kBuffer) {
      put(data, len);
      return;
    }
    buffer_.insert(buffer_.end(), data, data + len);
  }
  // qpdf finishes its pipelines where an exception must not pass: what is
  // left goes out in flush, called after qpdf is done.
  void finish() override {}
  void flush() {
    put(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kBuffer = 64 * 1024;

  void put(unsigned char const* data, size_t len) {
    if (len > 0 && !write_all(fd_, data, len))
      throw std::runtime_error(std::string("cannot write the PDF: ") + std::strerror(errno));
  }

  int fd_;
  std::vector<unsigned char> buffer_;
};

}  // namespace

namespace {

// Hands qpdf the encoded bytes of each image stream from a range of an open file, looked up by the
// stream's object number and generation. The descriptors are borrowed and never closed here.
class FileRangeProvider : public QPDFObjectHandle::StreamDataProvider {
 public:
  struct Source {
    int fd;
    FileRange range;
  };

  void add(QPDFObjGen og, Source source) { sources_[og] = source; }

  void provideStreamData(QPDFObjGen const& og, Pipeline* pipeline) override {
    auto it = sources_.find(og);
    if (it == sources_.end()) throw std::logic_error("no data for a PDF stream");
    const Source& source = it->second;
    std::vector<unsigned char> buffer(64 * 1024);
    std::uint64_t done = 0;
    while (done < source.range.length) {
      std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>(buffer.size(), source.range.length - done));
      // pread takes its own offset and leaves the descriptor's position alone, so several images
      // can share one file, each with its own range.
      ssize_t n = ::pread(source.fd, buffer.data(), want, static_cast<off_t>(source.range.offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::runtime_error(std::string("cannot read image data: ") + std::strerror(errno));
      // Without this check a file shorter than its range would keep the loop going forever, as
      // done would stop growing.
      if (n == 0) throw std::runtime_error("image data ended early");
      pipeline->write(buffer.data(), static_cast<std::size_t>(n));
      done += static_cast<std::uint64_t>(n);
    }
    // Tells the next pipeline that the stream's data is complete.
    pipeline->finish();
  }

 private:
  std::map<QPDFObjGen, Source> sources_;
};

}  // namespace

// The state behind the public class. An Image handle is a position in images, so entries are only
// appended, never removed or reordered. needs_1_5 stays set once any image has needed it.
struct PdfDocument::Impl {
  QPDF pdf;
  std::shared_ptr<FileRangeProvider> provider = std::make_shared<FileRangeProvider>();
  std::vector<QPDFObjectHandle> images;
  bool needs_1_5 = false;
};

PdfDocument::PdfDocument() : impl_(std::make_unique<Impl>()) { impl_->pdf.emptyPDF(); }

PdfDocument::~PdfDocument() = default;

PdfDocument::Image PdfDocument::add_image(const PdfImageFormat& format, int fd, const FileRange& range,
                                          Image soft_mask) {
  QPDF& pdf = impl_->pdf;
  QPDFObjectHandle image = pdf.newStream();
  QPDFObjectHandle dict = image.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(format.width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(format.height));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(format.bits_per_component));
  if (format.palette.empty()) {
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(format.color_space));
  } else {
    QPDFObjectHandle indexed = QPDFObjectHandle::newArray();
    indexed.appendItem(QPDFObjectHandle::newName("/Indexed"));
    indexed.appendItem(QPDFObjectHandle::newName(format.color_space));
    // The palette entry is the highest valid index, not the count: 768 bytes are 256 colours,
    // giving 255.
    indexed.appendItem(QPDFObjectHandle::newInteger(static_cast<long long>(format.palette.size() / 3) - 1));
    indexed.appendItem(QPDFObjectHandle::newString(format.palette));
    dict.replaceKey("/ColorSpace", indexed);
  }
  if (!format.color_key_mask.empty()) {
    QPDFObjectHandle mask = QPDFObjectHandle::newArray();
    for (unsigned value : format.color_key_mask) mask.appendItem(QPDFObjectHandle::newInteger(value));
    dict.replaceKey("/Mask", mask);
  }
  if (format.inverted) {
    // Decode needs one pair per component, so the count follows from the colour space: CMYK gets 1
    // 0 four times, RGB three times, and anything else is taken as one component. The pair 1 0
    // maps the lowest sample to full value and the highest to none.
    int components = std::strcmp(format.color_space, "/DeviceCMYK") == 0  ? 4
                     : std::strcmp(format.color_space, "/DeviceRGB") == 0 ? 3
                                                                          : 1;
    QPDFObjectHandle decode = QPDFObjectHandle::newArray();
    for (int i = 0; i < components; ++i) {
      decode.appendItem(QPDFObjectHandle::newInteger(1));
      decode.appendItem(QPDFObjectHandle::newInteger(0));
    }
    dict.replaceKey("/Decode", decode);
  }
  // at throws for an index that was never returned, so a mask has to be added before the image
  // using it.
  if (soft_mask != kNoImage) dict.replaceKey("/SMask", impl_->images.at(soft_mask));
  // 16 bits per component came with PDF 1.5; write raises the version it states accordingly.
  if (format.bits_per_component == 16) impl_->needs_1_5 = true;
  impl_->provider->add(image.getObjGen(), {fd, range});
  QPDFObjectHandle parms = QPDFObjectHandle::newNull();
  // The decoder works out the row length from these values, so they must match the filtered rows:
  // 1000 pixels of 3 colours at 8 bits make 3000 bytes, after one byte naming the row's filter.
  if (format.png_predictor_colors > 0) {
    parms = QPDFObjectHandle::newDictionary();
    parms.replaceKey("/Predictor", QPDFObjectHandle::newInteger(15));
    parms.replaceKey("/Colors", QPDFObjectHandle::newInteger(format.png_predictor_colors));
    parms.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(format.bits_per_component));
    parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(format.width));
  }
  // The filter only describes the data, which is already encoded. Null parameters leave the stream
  // without a DecodeParms entry.
  image.replaceStreamData(impl_->provider, QPDFObjectHandle::newName(format.filter), parms);
  impl_->images.push_back(image);
  return impl_->images.size() - 1;
}

void PdfDocument::add_page(const PageLayout& layout, Image image) {
  QPDF& pdf = impl_->pdf;
  QPDFObjectHandle box = QPDFObjectHandle::newArray();
  box.appendItem(QPDFObjectHandle::newInteger(0));
  box.appendItem(QPDFObjectHandle::newInteger(0));
  box.appendItem(QPDFObjectHandle::newReal(layout.page.width, 4));
  box.appendItem(QPDFObjectHandle::newReal(layout.page.height, 4));

  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Im0", impl_->images.at(image));
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);

  const ImageMatrix m = image_matrix(layout);
  // An image is drawn into the unit square, so the matrix alone sets its size, place and turn. q
  // and Q keep that matrix from outliving the drawing.
  std::string content = "q " + number(m.a) + " " + number(m.b) + " " + number(m.c) + " " + number(m.d) + " " +
                        number(m.e) + " " + number(m.f) + " cm /Im0 Do Q\n";

  QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  page.replaceKey("/MediaBox", box);
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", pdf.newStream(content));
  // false appends the page after the existing ones, so pages appear in the order of the add_page
  // calls.
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
  ++pages_;
}

void PdfDocument::write(int fd) {
  FdPipeline out(fd);
  QPDFWriter writer(impl_->pdf);
  writer.setOutputPipeline(&out);
  // The image data is compressed already; passing it through untouched
  // keeps JPEG data byte for byte and spares inflating every page again.
  writer.setDecodeLevel(qpdf_dl_none);
  // Soft masks need PDF 1.4, which is therefore the least version stated even for a document
  // without one.
  writer.setMinimumPDFVersion(impl_->needs_1_5 ? "1.5" : "1.4");
  writer.write();
  out.flush();
}

}  // namespace vellumix::printer_app
