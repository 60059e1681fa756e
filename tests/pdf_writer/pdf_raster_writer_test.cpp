/*
 * Runs rasters through RasterPdfWriter and checks the resulting PDFs by page size, image list and
 * rendered pixels. raster_pdf has Ghostscript make a raster file, opens a writer on a new PDF,
 * lets feed_raster pass on the pages, and finishes the file before a test reads it. The writer's
 * calls go in a fixed order: begin, then start_page, the lines from 0 up and end_page for each
 * page, then finish. FedRaster brings back the headers and pixels that were fed, which the tests
 * take as the expected values. The long job and the misuse cases call the writer directly, without
 * Ghostscript.
 */
#include "pdf_writer/pdf_raster_writer.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "pdf_writer/pdf_check.h"

namespace vellumix::printer_app {
namespace {

using test::kQuarterSamples;
using test::Sample;

// A raster file's pages fed to the writer the way the printer application
// gets them: libcups reads the headers and lines. Keeps each page's lines
// when asked to.
struct FedRaster {
  std::vector<cups_page_header2_t> headers;
  std::vector<std::vector<unsigned char>> pixels;  // per page, when kept
};

// Returns false at the first failed read or refused call. The checks in here are EXPECT_ because
// gtest's ASSERT_ macros need a function that returns void.
bool feed_raster(const std::string& raster, RasterPdfWriter& writer, FedRaster& fed, bool keep_pixels,
                 bool with_media) {
  // cupsRasterClose does not close the descriptor, so fd owns it and has to outlive r.
  UniqueFd fd(::open(raster.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd);
  cups_raster_t* r = cupsRasterOpen(fd.get(), CUPS_RASTER_READ);
  EXPECT_NE(r, nullptr);
  if (r == nullptr) return false;
  bool ok = true;
  cups_page_header2_t h;
  // libcups returns 0 at the end of the file and on a bad header alike, so a damaged file just
  // looks shorter. The tests therefore check how many headers came.
  while (ok && cupsRasterReadHeader2(r, &h)) {
    // Kept before start_page is tried, so a page the writer refuses still counts when raster_pdf
    // compares the totals.
    fed.headers.push_back(h);
    RasterPageFormat format{h.cupsWidth, h.cupsHeight, h.cupsBitsPerColor, static_cast<unsigned>(h.cupsColorSpace),
                            h.HWResolution[0], h.HWResolution[1],
                            PdfPageSize{}};
    // Without this the media stays empty and the writer works out the page from pixels and
    // resolution: 100 pixels at 50 dpi make 144 points.
    if (with_media) format.media = {static_cast<double>(h.PageSize[0]), static_cast<double>(h.PageSize[1])};
    ok = writer.start_page(format);
    // line is reused for the whole page; page starts empty each time because it is moved into
    // fed.pixels below.
    std::vector<unsigned char> line(h.cupsBytesPerLine), page;
    for (unsigned y = 0; ok && y < h.cupsHeight; ++y) {
      ok = cupsRasterReadPixels(r, line.data(), h.cupsBytesPerLine) == h.cupsBytesPerLine;
      // Checked before write_line runs, so a failure here blames the raster and not the writer.
      EXPECT_TRUE(ok) << "short raster";
      ok = ok && writer.write_line(y, line);
      if (keep_pixels) page.insert(page.end(), line.begin(), line.end());
    }
    ok = ok && writer.end_page();
    // Pushed even after a failure, so that pixels[i] keeps belonging to headers[i].
    if (keep_pixels) fed.pixels.push_back(std::move(page));
  }
  // Reached after failures too, since the loops end through ok and not by returning.
  cupsRasterClose(r);
  return ok;
}

// Sources, rasters, PDFs and the directory handed to the writers all share dir_, which is new for
// each test.
class RasterPdfWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { test::write_file(dir_ / "quarters.ps", test::kQuartersPs); }

  // Ghostscript's raster of document through the writer into a PDF.
  std::string raster_pdf(const std::vector<std::string>& device_args, const std::string& document,
                         FedRaster& fed, bool keep_pixels = false, bool with_media = true) {
    // The count gives every call its own raster and PDF name. begin_file refuses a file that
    // exists, so a repeated name would fail.
    const std::string raster = dir_ / ("page" + std::to_string(++count_) + ".ras");
    // -o also makes Ghostscript run without pausing and quit at the end. The device switches go
    // before the document because they affect only the files named after them.
    std::vector<std::string> gs = {"gs", "-q", "-dSAFER", "-o", raster};
    gs.insert(gs.end(), device_args.begin(), device_args.end());
    gs.push_back(document);
    const test::ProcessResult made = test::run_tool(gs);
    EXPECT_EQ(made.exit_status, 0) << made.err;
    const std::string pdf = raster + ".pdf";
    RasterPdfWriter writer(dir_.path());
    EXPECT_TRUE(writer.begin_file(pdf)) << writer.error();
    EXPECT_TRUE(feed_raster(raster, writer, fed, keep_pixels, with_media)) << writer.error();
    EXPECT_TRUE(writer.finish()) << writer.error();
    // No page may be lost or written twice between the headers read and the pages counted.
    EXPECT_EQ(writer.pages(), fed.headers.size());
    return pdf;
  }

  test::TempDir dir_;
  int count_ = 0;
};

TEST_F(RasterPdfWriterTest, GhostscriptRasterPagesBecomeImagesOnPagesOfTheirMedia) {
  // One bit per pixel has no values between black and white, so that row is compared with these
  // two samples alone.
  const std::vector<Sample> black_and_white = {kQuarterSamples[2], kQuarterSamples[3]};
  // samples is a reference, so the vector a row names must outlive the table; black_and_white is
  // declared ahead of it for that.
  struct Case {
    std::vector<std::string> device;
    const char* color;  // as pdfimages names it
    int bpc;
    bool grey;
    int tolerance;
    const std::vector<Sample>& samples;
    bool with_media = true;  // else the page is the pixels at their resolution
  };
  // Colour spaces 0 and 18 count up towards white and 3 counts up towards black, yet pdfimages
  // must call each of them gray and the page must look the same.
  const Case cases[] = {
      {{"-sDEVICE=pwgraster", "-r36", "-dcupsColorSpace=19", "-dcupsBitsPerColor=8"}, "rgb", 8, false, 8, kQuarterSamples},
      {{"-sDEVICE=pwgraster", "-r50", "-dcupsColorSpace=19", "-dcupsBitsPerColor=8"}, "rgb", 8, false, 8, kQuarterSamples,
       false},
      {{"-sDEVICE=pwgraster", "-r36", "-dcupsColorSpace=19", "-dcupsBitsPerColor=16"}, "rgb", 16, false, 8,
       kQuarterSamples},
      {{"-sDEVICE=pwgraster", "-r36", "-dcupsColorSpace=18", "-dcupsBitsPerColor=8"}, "gray", 8, true, 10, kQuarterSamples},
      {{"-sDEVICE=pwgraster", "-r36", "-dcupsColorSpace=3", "-dcupsBitsPerColor=1"}, "gray", 1, true, 8,
       black_and_white},
      {{"-sDEVICE=pwgraster", "-r36", "-dcupsColorSpace=6", "-dcupsBitsPerColor=8"}, "cmyk", 8, false, 72, kQuarterSamples},
      // Apple raster.
      {{"-sDEVICE=urf", "-r36", "-dcupsColorSpace=19", "-dcupsBitsPerColor=8"}, "rgb", 8, false, 8, kQuarterSamples},
      {{"-sDEVICE=urf", "-r36", "-dcupsColorSpace=18", "-dcupsBitsPerColor=8"}, "gray", 8, true, 10,
       kQuarterSamples},
      // CUPS raster.
      {{"-sDEVICE=cups", "-r36", "-dcupsColorSpace=0", "-dcupsBitsPerColor=8"}, "gray", 8, true, 10,
       kQuarterSamples},
      {{"-sDEVICE=cups", "-r36", "-dcupsColorSpace=3", "-dcupsBitsPerColor=8"}, "gray", 8, true, 10,
       kQuarterSamples},
  };
  for (const Case& c : cases) {
    // Reads four device arguments, so a row with fewer would index past the end of its vector.
    SCOPED_TRACE(c.device[0] + " " + c.device[1] + " " + c.device[2] + " " + c.device[3] +
                 (c.with_media ? "" : " without media"));
    FedRaster fed;
    const std::string pdf = raster_pdf(c.device, dir_ / "quarters.ps", fed, false, c.with_media);
    // An ASSERT, as headers[0] is read below; the same holds for sizes and images.
    ASSERT_EQ(fed.headers.size(), 1u);
    test::expect_valid_pdf(pdf);
    const auto sizes = test::page_sizes(pdf);
    ASSERT_EQ(sizes.size(), 1u);
    // The media (here the header's page size; Apple raster's comes from
    // its pixels), else the pixels at their resolution.
    const cups_page_header2_t& h = fed.headers[0];
    EXPECT_NEAR(sizes[0].width, c.with_media ? h.PageSize[0] : h.cupsWidth * 72.0 / h.HWResolution[0], 0.01);
    EXPECT_NEAR(sizes[0].height, c.with_media ? h.PageSize[1] : h.cupsHeight * 72.0 / h.HWResolution[1], 0.01);
    const auto images = test::list_images(pdf);
    ASSERT_EQ(images.size(), 1u);
    // The image has the raster's own pixel counts, so nothing was resampled on the way.
    EXPECT_EQ(images[0].width, static_cast<int>(fed.headers[0].cupsWidth));
    EXPECT_EQ(images[0].height, static_cast<int>(fed.headers[0].cupsHeight));
    EXPECT_EQ(images[0].color, c.color);
    EXPECT_EQ(images[0].bpc, c.bpc);
    // pdfimages says "image" for plain or losslessly packed pixels; a JPEG stream would have
    // another name here.
    EXPECT_EQ(images[0].enc, "image");
    // Rendered at 36 dpi whatever the raster's resolution, so the 50 dpi row is scaled down before
    // its samples are compared.
    test::expect_samples(test::render_page(pdf, 1, 36), c.samples, c.grey, c.tolerance);
  }
}

// Every page of a three-page document, in order: each page of the PDF,
// rendered at the raster's resolution, has the raster's own pixels.
TEST_F(RasterPdfWriterTest, EachPageOfADocumentKeepsItsPixelsAndPlace) {
  FedRaster fed;
  const std::string pdf = raster_pdf({"-sDEVICE=pwgraster", "-r50", "-dcupsColorSpace=3", "-dcupsBitsPerColor=1"},
                                     VELLUMIX_SOURCE_DIR "/data/sample.ps", fed, true);
  ASSERT_EQ(fed.headers.size(), 3u);
  test::expect_valid_pdf(pdf);
  EXPECT_EQ(test::page_sizes(pdf).size(), 3u);
  EXPECT_EQ(test::list_images(pdf).size(), 3u);
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    const cups_page_header2_t& h = fed.headers[page - 1];
    const std::vector<unsigned char>& pixels = fed.pixels[page - 1];
    // 50 dpi matches -r50 above, which gives one rendered pixel for each raster pixel: 595 x 842
    // points come to about 413.2 x 584.7.
    const test::Rendering shown = test::render_page(pdf, page, 50);
    // The page is the media's 595 x 842 points, a fraction of a pixel more
    // than the raster, which sits in its middle.
    ASSERT_GE(shown.width, static_cast<int>(h.cupsWidth));
    // Together with the width check this keeps the pixel reads below inside the rendering.
    ASSERT_GE(shown.height, static_cast<int>(h.cupsHeight));
    long black = 0, differing = 0;
    for (unsigned y = 0; y < h.cupsHeight; ++y)
      for (unsigned x = 0; x < h.cupsWidth; ++x) {
        // The leftmost pixel is the highest bit and a set bit is ink: x = 10 is in byte 1, shifted
        // right by 5. Rows are cupsBytesPerLine apart, not width / 8.
        const bool ink = (pixels[y * h.cupsBytesPerLine + x / 8] >> (7 - x % 8)) & 1;
        const bool dark = shown.pixel(static_cast<int>(x), static_cast<int>(y)).r < 128;
        black += ink;
        differing += ink != dark;
      }
    // A blank page would pass the next check with 0 differences, so there has to be ink to
    // compare.
    EXPECT_GT(black, 100);  // the page's text
    // Allows about 2 %: with 1000 black pixels the limit is 21, so 20 may differ.
    EXPECT_LT(differing, black / 50 + 1) << "of " << black << " black pixels";
  }
}

// A long job of pages that do not compress (3 MB each, 90 MB in all)
// leaves the memory of the process that writes it far below the size of
// the PDF: the pages wait on disk, not in memory.
TEST_F(RasterPdfWriterTest, ALongJobIsNotHeldInMemory) {
  constexpr unsigned kSide = 1000, kPages = 30;
  const std::string pdf = dir_ / "long.pdf";
  // Peak memory belongs to a whole process and never goes down, so the writer runs in a child of
  // its own, away from what the other tests used.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit status alone. _exit keeps it from running the parent's exit
  // handlers or flushing copies of its stdio buffers.
  if (child == 0) {
    RasterPdfWriter writer(dir_.path());
    // A fixed seed gives the same bytes on every run, and noise leaves compression nothing to
    // gain.
    std::mt19937 noise(17);
    std::vector<unsigned char> line(3 * kSide);
    bool ok = writer.begin_file(pdf);
    for (unsigned page = 0; ok && page < kPages; ++page) {
      // No media is given, so 1000 pixels at 100 dpi make a page 720 points wide.
      ok = writer.start_page({kSide, kSide, 8, CUPS_CSPACE_SRGB, 100, 100, {}});
      for (unsigned y = 0; ok && y < kSide; ++y) {
        for (unsigned char& b : line) b = static_cast<unsigned char>(noise());
        ok = writer.write_line(y, line);
      }
      ok = ok && writer.end_page();
    }
    ::_exit(ok && writer.finish() ? 0 : 1);
  }
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
  // WEXITSTATUS means something only after a normal exit, so a child killed by a signal fails at
  // the first half.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(test::page_sizes(pdf).size(), kPages);
  // More than 90,000,000 bytes shows that the noise stayed uncompressed; with a small PDF the
  // memory limit would prove nothing.
  EXPECT_GT(test::read_file(pdf).size(), 3u * kSide * kSide * kPages);
  // Linux gives ru_maxrss in kilobytes, so the limit is about 63 MB against a PDF of over 90 MB.
  if (test::kMeasuresMemory) {
    EXPECT_LT(usage.ru_maxrss, 60 * 1024) << "kilobytes at most";
  }
}

TEST_F(RasterPdfWriterTest, MisuseAndFaultsFailWithAReason) {
  // 8 pixels of one 8-bit grey make 8 bytes a line, the size of line below, and a whole page takes
  // 2 lines.
  const RasterPageFormat grey{8, 2, 8, CUPS_CSPACE_SW, 72, 72, {}};
  const std::vector<unsigned char> line(8, 0x80);
  struct Case {
    const char* name;
    std::function<bool(RasterPdfWriter&)> steps;  // begun on a good file
    const char* reason;
  };
  // Feeds the given number of lines and then ends the page, so 1 line of grey's 2 makes a short
  // page.
  auto page = [&](RasterPdfWriter& w, const RasterPageFormat& f, unsigned lines) {
    if (!w.start_page(f)) return false;
    for (unsigned y = 0; y < lines; ++y)
      if (!w.write_line(y, line)) return false;
    return w.end_page();
  };
  // Each chain stops at its first false, and reason is a part of the error text expected then. In
  // the last row "|| true" drops the result of the failed finish so that the chain goes on to
  // page.
  const Case cases[] = {
      {"no pages", [](RasterPdfWriter& w) { return w.finish(); }, "no raster pages"},
      {"a page short of lines", [&](RasterPdfWriter& w) { return page(w, grey, 1) && w.finish(); }, "1 of 2 lines"},
      {"a line short of bytes",
       [&](RasterPdfWriter& w) { return w.start_page(grey) && w.write_line(0, {line.data(), 7}); }, "7 bytes"},
      {"lines out of order", [&](RasterPdfWriter& w) { return w.start_page(grey) && w.write_line(1, line); },
       "out of order"},
      {"an unknown colour space",
       [&](RasterPdfWriter& w) { return w.start_page({8, 2, 8, CUPS_CSPACE_CIELab, 72, 72, {}}); }, "not taken"},
      {"three colours of one bit",
       [&](RasterPdfWriter& w) { return w.start_page({8, 2, 1, CUPS_CSPACE_SRGB, 72, 72, {}}); }, "not taken"},
      {"a page without pixels", [&](RasterPdfWriter& w) { return w.start_page({0, 2, 8, CUPS_CSPACE_SW, 72, 72, {}}); },
       "without pixels"},
      {"finished inside a page", [&](RasterPdfWriter& w) { return w.start_page(grey) && w.finish(); }, "inside a page"},
      // After the first failure, every call fails and the first reason stays.
      {"going on after a failure",
       [&](RasterPdfWriter& w) { return (w.finish() || true) && page(w, grey, 2) && w.finish(); },
       "no raster pages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new writer for each case, because a failure sticks to the writer it happened in.
    RasterPdfWriter writer(dir_.path());
    ASSERT_TRUE(writer.begin_file(dir_ / (std::string(c.name) + ".pdf"))) << writer.error();
    EXPECT_FALSE(c.steps(writer));
    EXPECT_NE(writer.error().find(c.reason), std::string::npos) << writer.error();
  }

  // The directory does not exist, and the failure must already show in begin, before any page is
  // started.
  RasterPdfWriter no_temp(dir_ / "missing");
  EXPECT_FALSE(no_temp.begin(1));
  EXPECT_NE(no_temp.error().find("temporary file"), std::string::npos) << no_temp.error();

  // An existing file is refused with the system's text for EEXIST.
  RasterPdfWriter taken(dir_.path());
  test::write_file(dir_ / "taken.pdf", "x");
  EXPECT_FALSE(taken.begin_file(dir_ / "taken.pdf"));
  EXPECT_NE(taken.error().find("File exists"), std::string::npos) << taken.error();

  // /dev/full opens normally but fails every write with ENOSPC. A page this small still gets
  // through, and the error has to come out at finish at the latest.
  UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  RasterPdfWriter to_full(dir_.path());
  EXPECT_TRUE(to_full.begin(full.get()) && page(to_full, grey, 2));
  EXPECT_FALSE(to_full.finish());
  EXPECT_NE(to_full.error().find("No space left"), std::string::npos) << to_full.error();
}

}  // namespace
}  // namespace vellumix::printer_app
